// Names and literals of a query being typed: class extents, members used without a path,
// comparison options and literals checked against the text form of date and time types.
#include <odquery/odoqlerror.h>
#include <odquery/odoqlformat.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "treefixture.h"

namespace {

using oqltest::Text;

// The tests compare types by pointer against this result, so they rely on Basic handing out the
// same object each time it is asked for the same number.
OdOqlType* Static(int32_t n) { return OdOqlStaticTypes::Basic(n); }

// Each test calls Make before using these helpers, because they build their leaves and nodes
// straight in the tree. After a tree->Reset() a test makes its nodes anew instead of using the
// earlier ones.
class OqlNameChecks : public oqltest::TreeFixture {
protected:
    // Starts the name as unknown, so a type found later must come from the resolving call, and a
    // name that was not resolved can be recognised by still being unknown.
    OdOqlTreeNode* Id(const char* name) { return tree->NewLeaf(OdNK_ID, name, Static(OdOQL_UNKNOWN)); }

    OdOqlTreeNode* StringLiteral(const char* text) {
        // The leaf's name keeps the quotes, as in the text of a query, while the value set below
        // holds the bare text.
        std::string name = std::string("\"") + text + "\"";
        OdOqlTreeNode* leaf = tree->NewLeaf(OdNK_STRING, name.c_str(), Static(OdOQL_STRING));
        leaf->Symbol->SetValue(new OdOqlStringValue(OdString(text)));
        return leaf;
    }

    // An option list as the grammar builds it: left-deep, one option per level.
    OdOqlTreeNode* Options(const std::vector<const char*>& names) {
        // The first option's node has a null left child, and the node returned is that of the last
        // option: CI, IW gives ((null, CI), IW). An empty list of names would return null, so each
        // case names at least one option.
        OdOqlTreeNode* list = nullptr;
        for (const char* name : names)
            list = tree->NewNode(OdNK_COMPARE_OPTIONS, Static(OdOQL_VOID), list, Id(name));
        return list;
    }

    // Name(a, b, ...) of integer arguments, typed as type.
    OdOqlTreeNode* Constructed(const char* name, const std::vector<const char*>& args,
                               OdOqlType* type) {
        OdOqlTreeNode* list = tree->NewNode(OdNK_ACTUAL_PARAMETERS, Static(OdOQL_VOID));
        for (const char* a : args) tree->AddChild(list, tree->NewLeaf(OdNK_INT, a, Static(OdOQL_LONG)));
        // The type goes to the create node; the leaf with the constructor's name stays unknown.
        return tree->NewNode(OdNK_CREATE, type, Id(name), list);
    }
};

// The suffix matches in any case, but the class name before it must match exactly: Personextent
// resolves and personExtent does not.
TEST_F(OqlNameChecks, ExtentsBySuffix) {
    Make(MemoryDict());
    const struct {
        const char* name;
        bool extent;
    } cases[] = {
        {"PersonExtent", true}, {"PersonEXTENT", true}, {"Personextent", true},
        {"CarExtent", true},    {"personExtent", false}, {"ExtentPerson", false},
        {"Person@Extent", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, a class symbol left by an earlier case could be found by the look-up
        // of the class name below.
        tree->Reset();
        OdOqlTreeNode* node = Id(c.name);
        ASSERT_NE(node, nullptr);
        const int rc = tree->ResolveExtent(node);
        OdOqlType* type = node->Symbol->GetType();
        if (c.extent) {
            EXPECT_EQ(rc, 0);
            ASSERT_TRUE(type->IsBag());
            ASSERT_TRUE(type->GetBaseType(0)->IsClass());
            EXPECT_EQ(node->Symbol->ExtentFlag, 1);
            // The class's own name got no symbol from the look-up.
            const std::string cls = Text(type->GetBaseType(0)->KindName);
            EXPECT_EQ(tree->GetSymTab()->Find(cls.c_str(), 0), nullptr);
        } else {
            // For names that are no extent only the untouched type and flag are checked, not the
            // return code.
            EXPECT_EQ(type, Static(OdOQL_UNKNOWN));
            EXPECT_EQ(node->Symbol->ExtentFlag, 0);
        }
    }
    // A name already typed as a collection stays as it is.
    tree->Reset();
    OdOqlTreeNode* set = tree->NewLeaf(OdNK_ID, "numbers", types.NewSet(Static(OdOQL_LONG)));
    OdOqlType* before = set->Symbol->GetType();
    EXPECT_EQ(tree->ResolveExtent(set), 0);
    EXPECT_EQ(set->Symbol->GetType(), before);
    EXPECT_EQ(set->Symbol->ExtentFlag, 0);
    // A class already in the symbol table is used as it is.
    tree->Reset();
    // Person has to enter the table before the extent is resolved. The pointer comparison then
    // shows that the bag is built over that symbol's type and not over a second type for the same
    // class.
    OdOqlTreeNode* person = Id("Person");
    OdOqlTreeNode* extent = Id("PersonExtent");
    EXPECT_EQ(tree->ResolveExtent(extent), 0);
    EXPECT_EQ(extent->Symbol->GetType()->GetBaseType(0), person->Symbol->GetType());
    EXPECT_NE(tree->GetSymTab()->Find("Person", 0), nullptr);
}

TEST_F(OqlNameChecks, ExtentAliasWinsOverTheSuffix) {
    OdClassDict* dict = StoredDict();
    // The suffix would name Address; the alias names Car.
    ASSERT_EQ(dict->RegisterAliasClassName(OdString("Car"), OdString("OdExtentKey"),
                                           OdString("AddressExtent")),
              0);
    Make(dict);
    OdOqlTreeNode* people = Id("PersonExtent");
    OdOqlTreeNode* cars = Id("AddressExtent");
    // A name without an alias still goes by its suffix in the same dictionary.
    EXPECT_EQ(tree->ResolveExtent(people), 0);
    EXPECT_EQ(tree->ResolveExtent(cars), 0);
    ASSERT_TRUE(cars->Symbol->GetType()->IsBag());
    EXPECT_EQ(Text(cars->Symbol->GetType()->GetBaseType(0)->KindName), "Car");
    EXPECT_EQ(cars->Symbol->ExtentFlag, 1);
    EXPECT_EQ(Text(people->Symbol->GetType()->GetBaseType(0)->KindName), "Person");
    EXPECT_NE(tree->ResolveExtent(Id("nothing")), 0);
}

TEST_F(OqlNameChecks, FreeMembers) {
    Make(MemoryDict());
    // select age from x in PersonExtent: x is declared of the class Person.
    OdOqlType* person = nullptr;
    ASSERT_NE(tree->FindClassSymbol("Person", &person), nullptr);
    OdOqlTreeNode* x = tree->NewLeaf(OdNK_ID, "x", person);
    tree->NewNode(OdNK_VARIABLE_DECL, Static(OdOQL_VOID), x, Id("PersonExtent"));
    OdOqlTreeNode* age = Id("age");
    EXPECT_EQ(tree->ResolveFreeMember(age), 0);
    EXPECT_EQ(age->Symbol->GetType(), Static(OdOQL_LONG));
    OdOqlTreeNode* nowhere = Id("nowhere");
    // A miss returns 1 and leaves the leaf's type unknown.
    EXPECT_EQ(tree->ResolveFreeMember(nowhere), 1);
    EXPECT_EQ(nowhere->Symbol->GetType(), Static(OdOQL_UNKNOWN));

    // Without declarations a class in the symbol table answers.
    tree->Reset();
    // The leaf itself is not needed: making it puts Car into the table, which must happen before
    // speed is resolved.
    Id("Car");
    OdOqlTreeNode* speed = Id("speed");
    EXPECT_EQ(tree->ResolveFreeMember(speed), 0);
    EXPECT_EQ(speed->Symbol->GetType(), Static(OdOQL_LONG));
}

TEST_F(OqlNameChecks, ComparisonOptions) {
    Make(nullptr);
    // The options' bits are combined. The first three rows each hold a spelling of the case option
    // and share 0x20; IGNOREWILDCARDS alone gives 0x10, the rest of 0x30. An unknown name adds
    // nothing, and a full-text option leaves the bits at 0 even beside CI and IW.
    const struct {
        std::vector<const char*> names;
        int kind;
        uint16_t bits;
    } cases[] = {
        {{"CI", "IW"}, OdNK_EQUAL, 0x30},
        {{"ic", "IgnoreWhiteSpace"}, OdNK_EQUAL, 0xA0},
        {{"IY", "ID", "CASEINSENSITIVE"}, OdNK_LESS_THEN, 0x260},
        {{"IGNOREWILDCARDS"}, OdNK_EQUAL, 0x10},
        {{"XX"}, OdNK_EQUAL, 0},
        {{"CI", "FULLTEXT", "IW"}, OdNK_EQUAL_FT, 0},
        {{"FT"}, OdNK_EQUAL_FT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.size());
        tree->Reset();
        OdOqlTreeNode* list = Options(c.names);
        // Full-text rows start from plain equality, so the kind they end with must come from the
        // option. The other rows must get back the kind they passed in.
        const int start = c.kind == OdNK_EQUAL_FT ? OdNK_EQUAL : c.kind;
        EXPECT_EQ(tree->ReadOptions(list, start), c.kind);
        // The combined bits are read from the top node, which is the one of the last option.
        EXPECT_EQ(list->Options, c.bits);
    }
}

TEST_F(OqlNameChecks, ComparedStringLiterals) {
    Make(MemoryDict());
    // The expected message quotes %m/%d/%Y, so the test must not run with a format set elsewhere.
    OdOqlDateFormat().Reset();
    OdOqlTreeNode* birthday = tree->NewLeaf(OdNK_ID, "birthday", Static(OdOQL_ODDATE));

    OdOqlTreeNode* wrong = StringLiteral("1/2/99");
    EXPECT_NE(tree->CheckComparedLiteral(birthday, wrong), 0);
    ASSERT_EQ(errors.GetCount(), 1);
    EXPECT_EQ(errors[0].Code, -3003);
    EXPECT_EQ(Text(errors[0].Text),
              "wrong format of \"1/2/99\". Please use the format %m/%d/%Y Please take care of "
              "parentheses and blanks.");
    // A refused literal keeps its string type.
    EXPECT_EQ(wrong->Symbol->GetType(), Static(OdOQL_STRING));

    errors.Clear();
    OdOqlTreeNode* right = StringLiteral("01/02/1999");
    // The literal is the left operand here and the right one above; both orders must be checked.
    EXPECT_EQ(tree->CheckComparedLiteral(right, birthday), 0);
    EXPECT_EQ(errors.GetCount(), 0);
    EXPECT_EQ(right->Symbol->GetType(), Static(OdOQL_ODDATE));
    ASSERT_NE(right->Symbol->GetValue(), nullptr);
    // An accepted literal is changed in place: its type becomes the date type and its string value
    // is replaced.
    EXPECT_EQ(dynamic_cast<OdOqlStringValue*>(right->Symbol->GetValue()), nullptr);

    // Nothing to check: two strings, a string and a number, two literals.
    OdOqlTreeNode* name = tree->NewLeaf(OdNK_ID, "name", Static(OdOQL_STRING));
    OdOqlTreeNode* age = tree->NewLeaf(OdNK_ID, "age", Static(OdOQL_LONG));
    // The result is 0 here as well, the same as for a literal that was checked and accepted.
    EXPECT_EQ(tree->CheckComparedLiteral(name, StringLiteral("x")), 0);
    EXPECT_EQ(tree->CheckComparedLiteral(age, StringLiteral("y")), 0);
    EXPECT_EQ(errors.GetCount(), 0);
}

TEST_F(OqlNameChecks, ConstructedLiterals) {
    Make(MemoryDict());
    OdOqlDateFormat().Reset();
    OdOqlTreeNode* birthday = tree->NewLeaf(OdNK_ID, "birthday", Static(OdOQL_ODDATE));

    OdOqlTreeNode* date = Constructed("Date", {"1", "2", "1999"}, Static(OdOQL_ODDATE));
    // Copied first, because the check extends the tag.
    const std::string before = date->Symbol->GetTag();
    EXPECT_EQ(tree->CheckConstructedLiteral(birthday, date), 0);
    EXPECT_EQ(errors.GetCount(), 0);
    // Each argument is followed by a comma and a blank, the last one too, hence the separator
    // before the closing parenthesis.
    EXPECT_EQ(std::string(date->Symbol->GetTag()), before + " Date(1, 2, 1999, )");

    // Another number of arguments than the format's directives: nothing to check.
    OdOqlTreeNode* shorter = Constructed("Date", {"1", "1999"}, Static(OdOQL_ODDATE));
    // Two arguments stand against the three directives %m, %d and %Y. The result 1 means nothing
    // was checked, 0 an accepted literal and -1 a refused one.
    EXPECT_EQ(tree->CheckConstructedLiteral(shorter, birthday), 1);
    // No constructor among the operands.
    EXPECT_EQ(tree->CheckConstructedLiteral(birthday, birthday), 1);

    OdOqlTreeNode* bad = Constructed("Date", {"13", "40", "1999"}, Static(OdOQL_ODDATE));
    EXPECT_EQ(tree->CheckConstructedLiteral(birthday, bad), -1);
    // The errors are not cleared in this test, so a count of 1 also shows that the calls above
    // reported nothing.
    ASSERT_EQ(errors.GetCount(), 1);
    // Only the start of the message is compared; it shows the arguments joined in the format's
    // form, 13/40/1999.
    EXPECT_EQ(Text(errors[0].Text).rfind("wrong format of \"13/40/1999\".", 0), 0u)
        << Text(errors[0].Text);
}

// Date names the type with a time of day, while OdDate names the plain date. The number 0 marks a
// name that is no basic type, for which the look-up returns 1.
TEST_F(OqlNameChecks, BasicTypesByName) {
    Make(nullptr);
    const struct {
        const char* name;
        int32_t number;
    } cases[] = {
        {"Date", OdOQL_ODDATETIME},
        {"OdDate", OdOQL_ODDATE},
        {"OdInt64", OdOQL_ODINT64},
        {"nonsense", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdOqlType* type = nullptr;
        const int rc = tree->FindBasicType(c.name, type);
        if (c.number == 0) {
            EXPECT_EQ(rc, 1);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(type, Static(c.number));
        }
    }
}

}  // namespace
