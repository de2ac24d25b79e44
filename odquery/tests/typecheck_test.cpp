// Typing while the tree is built: result types of whole queries, the messages and levels of type
// errors, provisional errors cleared when a select is built, literals checked against formats,
// comparison options and parameters bound to program values.
#include <odquery/odoqlformat.h>
#include <odquery/odoqlvalue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "parsefixture.h"

namespace {

using oqltest::Text;

// Parses whole queries and checks what typing leaves behind: the root's result type, the messages
// and codes in the error manager, and the tree's TypeErrorCode and TypeErrorFlag. An ill-typed
// query still makes Parse return 0, so a test has to look at the error manager to see a type
// error. Each Parse starts with fresh messages, while bound parameters stay bound across parses;
// BindParameter therefore has to run before the first query that uses the value. Several tests
// walk from the root to the where condition to see which nodes and values were built.
class OqlTyping : public oqltest::ParseFixture {
protected:
    // The date format is reached through a free function and is no member of the fixture, so it is
    // set back before each test; otherwise a format changed elsewhere could decide which literals
    // pass here.
    void SetUp() override {
        ParseFixture::SetUp();
        OdOqlDateFormat().Reset();
    }
    // Binds int values (type id 7) to $1 and $2.
    void BindInts() {
        const int32_t one = 1;
        const int32_t five = 5;
        // The 4 is the size of the int32_t behind the pointer, and type id 7 is the static type
        // int. Integer literals in a query are typed long instead, which is why the parameter
        // cases below expect int and the literal cases long.
        ASSERT_EQ(tree->BindParameter(1, new OdOqlDirectValue(&one, 4), 7), 0);
        ASSERT_EQ(tree->BindParameter(2, new OdOqlDirectValue(&five, 4), 7), 0);
    }
};

TEST_F(OqlTyping, ResultTypes) {
    BindInts();
    // Some results depend on how operands combine. A plain select gives a bag and distinct gives a
    // set. A set joined with a bag gives a bag, and only two sets stay a set. Flattening a list of
    // arrays gives an array, while flattening a bag of lists gives a set, because the outer bag
    // has no order to keep.
    const struct {
        const char* text;
        const char* type;
    } cases[] = {
        {"select x from x in PersonExtent", "bag<Person>"},
        {"select distinct x from x in PersonExtent", "set<Person>"},
        {"select x.name from x in PersonExtent", "bag<string>"},
        {"select x from x in PersonExtent where x.age > 3", "bag<Person>"},
        {"select x from x in PersonExtent where x.age + 1 > 3", "bag<Person>"},
        {"select x from x in PersonExtent where name = \"a\"", "bag<Person>"},
        {"select * from PersonExtent", "bag<Person>"},
        {"select * from x in PersonExtent", "bag<Person>"},
        {"select x from x in PersonExtent order by age desc, name", "bag<Person>"},
        {"select x from x in PersonExtent having x.age > 1", "bag<Person>"},
        {"select x from x in PersonExtent group by x.age", "bag<Person>"},
        {"select x from x in PersonExtent group by x.age having x.age > 1 order by age",
         "bag<Person>"},
        {"flatten(list(array($1), array($2)))", "array<int>"},
        {"flatten(set(set($1)))", "set<int>"},
        {"flatten(bag(list($1)))", "set<int>"},
        {"set($1) union bag($2)", "bag<int>"},
        {"set($1) union set($2)", "set<int>"},
        {"list($1 .. $2)", "list<int>"},
        {"list(1 .. 5)", "list<long>"},
        {"count(set(1, 2))", "int"},
        {"sum(3)", "int"},
        {"avg(bag(1.5))", "float"},
        {"first(array(\"a\"))", "string"},
        {"listtoset(list(1, 2))", "set<long>"},
        {"element(set(\"a\"))", "string"},
        {"bag()", "bag<void>"},
        {"set(1, 2, 3)", "set<long>"},
        {"struct(a : 1, b : \"s\")", "struct(a : long)"},
        {"exists(select x from x in PersonExtent)", "OdBoolean"},
        {"exists x in PersonExtent: x.age > 3", "OdBoolean"},
        {"for all x in PersonExtent: x.age > 3", "OdBoolean"},
        {"1 + 2", "long"},
        {"1.5 * 2.5", "double"},
        {"7 mod 2", "long"},
        {"- \"s\"", "string"},
        {"not true", "OdBoolean"},
        {"list(\"a\", \"b\")[1]", "string"},
        {"list(\"a\", \"b\")[0:1]", "list<string>"},
        {"(a, b)", "unknown"},
        {"define q as select x from x in PersonExtent; q", "bag<Person>"},
        {"define extent E for Person; E", "bag<Person>"},
        {"x.m(1, 2)", "long"},
        {"Date(1, 2, 1999)", "OdDateTime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), 0);
        // An empty report is the real test of a well-typed query, because the return value of
        // Parse is 0 for ill-typed ones too.
        EXPECT_EQ(Report(), "");
        EXPECT_EQ(ResultType(), c.type);
    }
}

TEST_F(OqlTyping, ObjectConstructorsNameTheirClass) {
    for (const char* text : {"Person(name : \"s\")", "Person()", "Person(name : \"s\", age : 3)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parse(text), 0);
        EXPECT_EQ(Report(), "");
        OdOqlType* type = tree->RootNode->Symbol->GetType();
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->IsClass());
        // For a class type the class name is found in the kind name, where a set has "collection"
        // and a struct has "struct".
        EXPECT_EQ(Text(type->GetKindName()), "Person");
    }
}

// The level separates two sorts of problem. Level 0 is provisional and can be cleared when an
// enclosing select is built; level 1 is final and keeps the messages. TypeErrorFlag is 1 for both,
// so it only says that some type error was noted. For example, count(5) leaves level 0, while "1 +
// 1.5" leaves level 1, since long and double do not mix in an addition.
TEST_F(OqlTyping, TypeErrors) {
    const struct {
        const char* text;
        int32_t code;
        const char* message;  // the first error's text
        int32_t level;        // TypeErrorCode after the parse
    } cases[] = {
        {"\"s\" + 1", -3005, "type error: operator +: operands of basic arithmetic type expected", 1},
        {"1 + 1.5", -3005, "type error: operator +: operands of basic arithmetic type expected", 1},
        {"1.5 mod 2", -3005, "type error: operator mod: operands of integer type expected", 1},
        {"not 1", -3005, "type error: boolean operator not: boolean type argument expected", 1},
        {"true and 1", -3005, "type error: boolean operator and: operands must be of boolean type",
         1},
        {"\"a\" = 1", -3005, "type error: operator =: operands must be of the same basic types", 1},
        {"count(5)", -3005, "type error: function count(): collection type argument expected", 0},
        {"max(set(\"a\"))", -3005,
         "type error: function max(): collection<int> or collection<float> as argument expected",
         0},
        {"first(set(1))", -3005,
         "type error: function first(): list or array type argument expected", 0},
        {"listtoset(set(1))", -3005,
         "type error: function listoset(): list type argument expected", 0},
        {"flatten(list(1))", -3005,
         "type error: function flatten(): collection<collection>T>> type argument expected", 0},
        {"list(1) union set(1)", -3005,
         "type error: set operator union: set or bag types expected as operands", 0},
        {"set(1) union set(\"a\")", -3005,
         "type error: set operator union: set or bag types expected as operands", 0},
        {"exists(5)", -3005,
         "type error: statement exists: 'exists (query)'; query must have a collection as result",
         0},
        {"list(1)[\"a\"]", -3005,
         "type error: accessor querytextTab [query] =: list or array type with integer index "
         "expected",
         0},
        {"list(1 .. 2.5)", -3005,
         "type error: accessor listtextTab [query..query] =: operands must be of the same scalar "
         "type",
         0},
        {"Foo(1)", -3005,
         "type error: constructor type_name(): operands must be of collection or struct type", 0},
        {"Person(age : \"s\")", -3005,
         "type error: constructor type_name(): operands must be of struct type", 0},
        {"select y from x in PersonExtent", -3005,
         "type error: statement select from: identifier y has unknown type", 1},
        {"select x.age + 1 from x in PersonExtent", -3005,
         "type error: operator +: operands of basic arithmetic type expected", 1},
        {"select x from x in PersonExtent where x.age", -3005,
         "type error: statement select from where: 'where'-clause must be of boolean type", 0},
        {"select x, x.name from x in PersonExtent", -2999, "", 1},
        {"define q as 1; define q as 2;", -3005,
         "type error: keyword define: identifier q is already typed", 1},
        {"define extent E for Nobody;", -3005,
         "type error: statement define extent: identifier Nobody has unknown type", 1},
        {"select x from x in PersonExtent order by address", -3005,
         "type error: function sort() ascending: identifier 'address' in ORDER BY clause must be "
         "of a basic type (like string or int)",
         1},
        {"select x from x in PersonExtent order by nosuch", -3005,
         "type error: function sort() ascending: identifier 'nosuch' in ORDER BY clause is of an "
         "unknown type",
         1},
        {"(Car) x.address", -3005, "", 1},
        {"x group by y", -3005, "", 0},
        {"x in PersonExtent", -3005, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), 0);
        // One mistake may bring further messages after it, so a minimum is asked for and only the
        // first entry is compared.
        ASSERT_GE(errors.GetCount(), 1);
        EXPECT_EQ(errors[0].Code, c.code) << Report();
        // An empty expected message means the text is not compared for this case; code, level and
        // flag still are.
        if (*c.message) {
            EXPECT_EQ(Text(errors[0].Text), c.message) << Report();
        }
        EXPECT_EQ(tree->TypeErrorCode, c.level);
        EXPECT_EQ(tree->TypeErrorFlag, 1);
    }
}

TEST_F(OqlTyping, ProvisionalErrorsVanishWhenTheSelectIsBuilt) {
    // A having clause is always a provisional problem: reported while it is built ...
    EXPECT_EQ(Parse("x having 1"), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "type error: having statement");
    EXPECT_EQ(tree->TypeErrorCode, 0);
    // ... and gone once the select around it is built without a final problem.
    EXPECT_EQ(Parse("select x from x in PersonExtent having x.age > 1"), 0);
    EXPECT_EQ(Report(), "");
    // A final problem keeps every message.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.age > 1 + \"a\" having 1"), 0);
    EXPECT_NE(Report().find("type error: having statement"), std::string::npos) << Report();
    EXPECT_EQ(tree->TypeErrorCode, 1);
    // What the scanner reported survives the clearing.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.name = $7"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_EQ(Codes()[0], OdOQL_ERR_PARAMETER_COUNT) << Report();
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.name = \"open"), 0);
    // Comparing the whole list shows that the scan error stays and that no type error is left
    // beside it.
    EXPECT_EQ(Codes(), std::vector<int32_t>({OdOQL_ERR_SCAN})) << Report();
}

TEST_F(OqlTyping, ALiteralLongerThanAStringHoldsIsRefusedWithItsCode) {
    // Against a string member, a date member and alone: -2002 with a message, never a query
    // that runs with an emptied or cut literal.
    const std::string longest(OdString::MaxUnits(1), 'q');
    const std::string over = longest + "q";
    const struct {
        const char* what;
        std::string text;
        bool refused;
    } cases[] = {
        {"string member", "select x from x in PersonExtent where x.name = \"" + over + "\"", true},
        {"date member", "select x from x in PersonExtent where x.birthday = \"" + over + "\"",
         true},
        {"alone", "\"" + over + "\"", true},
        {"longest that fits", "\"" + longest + "\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(c.text), 0);
        const std::vector<int32_t> codes = Codes();
        // Other errors may accompany the refusal, so -2002 is looked for anywhere in the list. For
        // the literal that fits it must not occur at all.
        const bool refused = std::find(codes.begin(), codes.end(), -2002) != codes.end();
        // Reports are cut to 300 characters because the literals in these queries are about as
        // long as a string can be.
        EXPECT_EQ(refused, c.refused) << Report().substr(0, 300);
        if (!c.refused) continue;
        EXPECT_EQ(Messages().at(0).rfind("string literal too long", 0), 0u)
            << Messages().at(0).substr(0, 300);
        // The checks after the scanner give the refused literal no value either (an empty text
        // would scan and print back as itself).
        OdOqlTreeNode* root = tree->RootNode;
        // In a select, the root's first child holds the where condition as its child 2, and the
        // compared literal is the condition's child 1. A literal standing alone has no condition,
        // so the root itself is taken. Each step checks for null because the query was refused and
        // its tree may be incomplete.
        OdOqlTreeNode* condition = root && root->Kind != OdNK_STRING && root->GetChild(0)
                                       ? root->GetChild(0)->GetChild(2)
                                       : nullptr;
        OdOqlTreeNode* literal = condition ? condition->GetChild(1) : root;
        ASSERT_NE(literal, nullptr);
        ASSERT_NE(literal->Symbol, nullptr);
        EXPECT_EQ(literal->Symbol->GetValue(), nullptr);
    }
}

TEST_F(OqlTyping, FullTextComparisonOfAClassPath) {
    // The path ends in a class, not a string, yet comparing it with a string is accepted for full
    // text search. An ordinary comparison needs operands of the same basic type.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.address =<FULLTEXT> \"a\""), 0);
    EXPECT_EQ(Report(), "");
    OdOqlTreeNode* condition = tree->RootNode->GetChild(0)->GetChild(2);
    ASSERT_NE(condition, nullptr);
    // The full text option changes the kind of the comparison node itself, unlike CI and IW in the
    // next test, which leave it an ordinary equal node.
    EXPECT_EQ(condition->Kind, OdNK_EQUAL_FT);
    // A string target is still tested.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.name =<FT> 1"), 0);
    EXPECT_EQ(Messages().at(0),
              "type error: operator = for full text searching: operands must be of the same basic "
              "types");
}

TEST_F(OqlTyping, OptionsCollectAtTheListRoot) {
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.name =<CI IW> \"a\""), 0);
    EXPECT_EQ(Report(), "");
    OdOqlTreeNode* condition = tree->RootNode->GetChild(0)->GetChild(2);
    ASSERT_NE(condition, nullptr);
    // The children are the two operands and then the option list. Both options have to end up in
    // the Options value of the list's root, since the condition reaches the list through that node
    // alone.
    ASSERT_EQ(condition->GetChildCount(), 3);
    EXPECT_EQ(condition->Kind, OdNK_EQUAL);
    EXPECT_EQ(condition->GetChild(2)->Options, 0x30);
}

TEST_F(OqlTyping, LiteralsAgainstTheDateFormat) {
    // This is the format that Reset in SetUp restores; the literals below are judged against it.
    EXPECT_EQ(Text(OdOqlDateFormat().Get()), "%m/%d/%Y");
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.birthday = \"01/02/1999\""), 0);
    EXPECT_EQ(Report(), "");
    // %m and %d print two digits, so "1/2/99" would come back as a different text and is refused,
    // while "01/02/1999" comes back unchanged.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.birthday = \"1/2/99\""), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_EQ(errors[0].Code, OdOQL_ERR_SYNTAX);
    EXPECT_EQ(Messages()[0],
              "wrong format of \"1/2/99\". Please use the format %m/%d/%Y Please take care of "
              "parentheses and blanks.");
    EXPECT_EQ(tree->TypeErrorCode, 1);
}

TEST_F(OqlTyping, ConstructedDateLiteral) {
    // The parts are given as numbers without leading zeros, and that must not count as a wrong
    // format.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.birthday = OdDate(1, 2, 1999)"), 0);
    // Only messages about the format are ruled out here; the test does not ask for an empty
    // report.
    for (const std::string& m : Messages()) EXPECT_EQ(m.find("wrong format"), std::string::npos) << m;
    // Month 13 and day 40 do not exist. The message shows the text put together from the parts,
    // 13/40/1999, in the order of the date format.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.birthday = OdDate(13, 40, 1999)"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_EQ(Messages()[0].rfind("wrong format of \"13/40/1999\".", 0), 0u) << Report();
    // Parts whose text together is longer than a string holds: -2002, never a text checked
    // (and reported) as empty.
    const std::string digits(40000, '1');
    EXPECT_EQ(Parse("select x from x in PersonExtent where x.birthday = OdDate(" + digits + ", " +
                    digits + ", 1999)"),
              0);
    const std::vector<int32_t> codes = Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), -2002), codes.end()) << Report().substr(0, 300);
    for (const std::string& m : Messages()) EXPECT_FALSE(m.empty());
}

TEST_F(OqlTyping, ParametersAreValuesNeverText) {
    // Pasted into the query between quotes, this text would close the literal and add two more
    // conditions. As a bound value it has to stay a single string.
    const char* hostile = "x\" or p.age > 0 or p.name = \"y";
    // Type id 11 is the static type string, which matches the member p.name.
    ASSERT_EQ(tree->BindParameter(1, new OdOqlStringValue(OdString(hostile)), 11), 0);
    EXPECT_EQ(Parse("select p from p in PersonExtent where p.name = $1"), 0);
    EXPECT_EQ(Report(), "");
    OdOqlTreeNode* condition = tree->RootNode->GetChild(0)->GetChild(2);
    ASSERT_NE(condition, nullptr);
    // The shape lists node kinds with their children in parentheses. There is one comparison of a
    // path with a kind 6 node, an argument, and no trace of the "or" conditions inside the value.
    EXPECT_EQ(Shape(condition), "34(76(55 55) 6)");
    // The cast gives null if the symbol holds another sort of value, so the check below also
    // proves that the parameter was kept as a string value.
    auto* value = dynamic_cast<OdOqlStringValue*>(condition->GetChild(1)->Symbol->GetValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(Text(value->GetText()), hostile);

    // A date bound to a parameter is a date value: no text form to check.
    const uint8_t date[4] = {1, 2, 3, 4};
    // Type id 12 is the static type OdDate, and 4 is the size of the byte array.
    ASSERT_EQ(tree->BindParameter(2, new OdOqlDirectValue(date, 4), 12), 0);
    EXPECT_EQ(Parse("select p from p in PersonExtent where p.birthday = $2"), 0);
    EXPECT_EQ(Report(), "");

    // Only $1 and $2 are bound in this test, so $3 has no value.
    EXPECT_EQ(Parse("select p from p in PersonExtent where p.age = $3"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_EQ(Codes()[0], OdOQL_ERR_PARAMETER_COUNT) << Report();
    EXPECT_EQ(Messages()[0].rfind("no value bound to parameter $3", 0), 0u) << Report();

    // Inside quotes $1 is ordinary text. Although parameter 1 is still bound, the tree has no
    // argument node of kind 6 and the result is a plain string.
    EXPECT_EQ(Parse("\"a$1\""), 0);
    EXPECT_EQ(Shape(), "82(92)");
    EXPECT_EQ(ResultType(), "string");
}

TEST_F(OqlTyping, MembershipNeedsAnExtent) {
    EXPECT_EQ(Parse("select x from x in PersonExtent where x in PersonExtent"), 0);
    EXPECT_EQ(Report(), "");
    // x.children is a path and not the name of an extent, so the right side is refused.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x in x.children"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_NE(Messages()[0].find("must be an identifier for an extent"), std::string::npos)
        << Report();
    // CarExtent is an extent, but its class is not related to Person by inheritance, so an x from
    // PersonExtent could not be a member.
    EXPECT_EQ(Parse("select x from x in PersonExtent where x in CarExtent"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_NE(Messages()[0].find("must be in the same inheritance graph as type \"CarExtent\""),
              std::string::npos)
        << Report();
}

}  // namespace
