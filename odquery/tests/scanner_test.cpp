// The query scanner: token codes, keyword spellings, literals and their leaves, comments, line
// counting, the error text, parameters and silent skipping of stray characters.
#include <odquery/odoqlerror.h>
#include <odquery/odoqlscan.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

// Each test feeds a query text to the scanner and compares the token codes, the leaves built for
// them and the errors recorded. OdOqlScanBegin sets the text and the tree, odoqllex then returns
// one code per call until 0, and OdOqlScanValue gives the leaf belonging to the code just
// returned. The scanner is a set of free functions with shared state, so one scan runs at a time.
// Leaves are reached through raw pointers and are read before the next Scan resets the tree.
struct Token {
    int code;
    OdOqlTreeNode* leaf;
};

// Holds one tree with its type system and error list, reused by several scans within a test. Scan
// clears leaves and errors first, so the error counts checked afterwards belong to the latest text
// alone.
class OqlScanner : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the scanner's shared state is ended while the tree
    // it was given still exists.
    void TearDown() override { OdOqlScanEnd(); }

    // Every token of text up to the end of input (bounded, so a fault cannot loop forever).
    std::vector<Token> Scan(const char* text) {
        // Reset leaves parameter bindings and the code set in place, which is why tests can set
        // them up before calling Scan.
        tree.Reset();
        errors.Clear();
        OdOqlScanBegin(text, &tree);
        std::vector<Token> tokens;
        // A text with more tokens than this would be cut off silently; the limit counts tokens, so
        // a 40000-character name still uses up just one.
        for (int i = 0; i < 10000; ++i) {
            const int code = odoqllex();
            if (code == 0) break;
            // The leaf has to be fetched here, before the next odoqllex call moves on to another
            // token.
            tokens.push_back({code, OdOqlScanValue()});
        }
        return tokens;
    }

    // For tests where the codes alone matter; the leaves are dropped.
    std::vector<int> Codes(const char* text) {
        std::vector<int> codes;
        for (const Token& t : Scan(text)) codes.push_back(t.code);
        return codes;
    }

    // Any missing link, from the leaf to its type, gives an empty string, so a comparison fails
    // with a message instead of crashing the test.
    static std::string TypeName(OdOqlTreeNode* leaf) {
        return leaf && leaf->Symbol && leaf->Symbol->GetType() ? Text(leaf->Symbol->GetType()->Name)
                                                               : "";
    }

    // The order matters: the tree's initialiser takes the addresses of the two members above it,
    // and reverse destruction removes the tree before them.
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    OdOqlTree tree{nullptr, &types, &errors};
};

TEST_F(OqlScanner, TokenTable) {
    // A short name for the table; the other codes are written as numbers, so renumbering a token
    // shows up here.
    const int ID = ODOQL_IDENTIFIER;
    // Spacing and case decide several rows. "x<all y" is one operator, 290, while "x< all y" gives
    // 284 and 278. Two spaces in "order  by" leave two identifiers, and "Select" is an identifier
    // because keywords match in all-lower or all-upper case. In "1. .5 1e5" no number takes the
    // dot or exponent: 1 and dot, dot and 5, then 1 and the identifier e5. A lone "$" yields no
    // token.
    const struct {
        const char* text;
        std::vector<int> codes;
    } cases[] = {
        {"SELECT", {261}},
        {"select", {261}},
        {"Select", {ID}},
        {"selected select1", {ID, ID}},
        {"a =<IGNORECASE> b", {ID, 282, ID, 285, ID}},
        {"x<all y", {ID, 290, ID}},
        {"x< all y", {ID, 284, 278, ID}},
        {"x <some y <ANY z", {ID, 288, ID, 289, ID}},
        {"order  by", {ID, ID}},
        {"order by ORDER BY group by GROUP BY", {266, 266, 264, 264}},
        {"Order By", {ID, ID}},
        {"for all forall FOR ALL FORALL", {277, 277, 277, 277}},
        {"for  all", {345, 278}},
        {"|| or OR && and AND", {274, 274, 274, 275, 275, 275}},
        {"= == != <> =< ==< !=< <><", {279, 279, 280, 280, 282, 282, 283, 283}},
        {"< > <= >= << >< <=< >=<", {284, 285, 286, 287, 291, 292, 293, 294}},
        {"+ - * / % mod MOD ! not", {295, 296, 299, 300, 301, 301, 301, 304, 304}},
        {", .. : . -> ( ) [ ] ;", {270, 272, 273, 306, 306, 307, 308, 309, 310, 340}},
        {"from where having exists like union except intersect in",
         {262, 263, 265, 276, 281, 297, 298, 302, 303}},
        {"define as count sum min max avg element first last distinct",
         {311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321}},
        {"LISTTOSET FLATTEN ABS SET BAG LIST ARRAY STRUCT",
         {322, 323, 324, 325, 326, 327, 328, 329}},
        {"nil true false extent this asc desc unique for",
         {330, 331, 332, 339, 341, 342, 343, 344, 345}},
        {"1. .5 1e5", {336, 306, 306, 336, 336, ID}},
        {"1.5 1.5e 1.5e+ 2.5E-3", {335, 335, 335, 335}},
        {"'a' 'b'", {334, 334}},
        {"\"a\" + \"b\"", {337, 295, 337}},
        {"$1 $", {338}},
        {"x_1@y", {ID}},
    };
    for (const auto& c : cases) {
        // Adds the scanned text to a failure message, as the comparison below would show nothing
        // but numbers.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Codes(c.text), c.codes);
    }
}

TEST_F(OqlScanner, ADecimalPastTheLongRangeKeepsItsValue) {
    // A 32-bit hex pattern stays a long; a decimal past the long range is a 64-bit integer.
    std::vector<Token> wide = Scan("3000000000 2147483647 0xFFFFFFFF");
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(TypeName(wide[0].leaf), "OdInt64");
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so it needs the wider type
    // to stay positive.
    EXPECT_EQ(*static_cast<const int64_t*>(wide[0].leaf->Symbol->GetValue()->GetData()),
              3000000000LL);
    EXPECT_EQ(TypeName(wide[1].leaf), "long");
    EXPECT_EQ(TypeName(wide[2].leaf), "long");
    // Read as unsigned to compare the bit pattern; the same four bytes read as a signed value
    // would be -1.
    EXPECT_EQ(*static_cast<const uint32_t*>(wide[2].leaf->Symbol->GetValue()->GetData()),
              0xFFFFFFFFu);
}

TEST_F(OqlScanner, LeavesOfLiterals) {
    std::vector<Token> t = Scan("0x1F 4294967296 010 007 2.5 'q' true FALSE nil this Select");
    ASSERT_EQ(t.size(), 11u);
    // Later lines dereference the leaves without a check, so a missing one must stop the test
    // here.
    for (const Token& token : t) ASSERT_NE(token.leaf, nullptr) << token.code;

    EXPECT_EQ(t[0].leaf->Kind, OdNK_INT);
    EXPECT_EQ(TypeName(t[0].leaf), "long");
    OdOqlValue* v = t[0].leaf->Symbol->GetValue();
    ASSERT_EQ(v->GetSize(), 4);
    // 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(*static_cast<const uint32_t*>(v->GetData()), 31u);

    EXPECT_EQ(TypeName(t[1].leaf), "OdInt64");
    v = t[1].leaf->Symbol->GetValue();
    ASSERT_EQ(v->GetSize(), 8);
    // 4294967296 is 2 to the power 32, one more than four bytes can hold, hence the size of 8.
    EXPECT_EQ(*static_cast<const int64_t*>(v->GetData()), 4294967296LL);

    // A leading zero means octal: 010 is 1 * 8 + 0 = 8, not ten.
    EXPECT_EQ(*static_cast<const uint32_t*>(t[2].leaf->Symbol->GetValue()->GetData()), 8u);

    EXPECT_EQ(*static_cast<const uint32_t*>(t[3].leaf->Symbol->GetValue()->GetData()), 7u);

    EXPECT_EQ(t[4].leaf->Kind, OdNK_FLOAT);
    EXPECT_EQ(TypeName(t[4].leaf), "double");
    // Exact comparison is fine here because 2.5 has an exact binary form.
    EXPECT_EQ(*static_cast<const double*>(t[4].leaf->Symbol->GetValue()->GetData()), 2.5);

    EXPECT_EQ(t[5].leaf->Kind, OdNK_CHAR);
    EXPECT_EQ(TypeName(t[5].leaf), "char");
    // The tag keeps the quotes while the value is the bare character, so the literal 'q' and a
    // name q have different tags.
    EXPECT_STREQ(t[5].leaf->Symbol->GetTag(), "'q'");
    EXPECT_EQ(*static_cast<const char*>(t[5].leaf->Symbol->GetValue()->GetData()), 'q');

    EXPECT_EQ(t[6].leaf->Kind, OdNK_TRUE);
    EXPECT_EQ(TypeName(t[6].leaf), "OdBoolean");
    EXPECT_EQ(*static_cast<const unsigned char*>(t[6].leaf->Symbol->GetValue()->GetData()), 1);
    EXPECT_EQ(t[7].leaf->Kind, OdNK_FALSE);
    // The text was FALSE; the tag is the lower-case spelling, whichever case the query used.
    EXPECT_STREQ(t[7].leaf->Symbol->GetTag(), "false");
    EXPECT_EQ(*static_cast<const unsigned char*>(t[7].leaf->Symbol->GetValue()->GetData()), 0);

    EXPECT_EQ(t[8].leaf->Kind, OdNK_NIL);
    EXPECT_STREQ(t[8].leaf->Symbol->GetTag(), "");
    EXPECT_EQ(TypeName(t[8].leaf), "void");

    EXPECT_EQ(t[9].leaf->Kind, OdNK_THIS);
    // The type is the very object the tree holds for "this", not an equal copy.
    EXPECT_EQ(t[9].leaf->Symbol->GetType(), tree.GetThisType());

    EXPECT_EQ(t[10].leaf->Kind, OdNK_ID);
    EXPECT_STREQ(t[10].leaf->Symbol->GetTag(), "Select");
    // The scanner does not resolve names, so an identifier leaves it with the type still unknown.
    EXPECT_EQ(TypeName(t[10].leaf), "unknown");
    EXPECT_TRUE(errors.GetCount() == 0);
}

TEST_F(OqlScanner, SameLiteralsShareOneSymbolAndValue) {
    std::vector<Token> t = Scan("5 + 5");
    ASSERT_EQ(t.size(), 3u);
    ASSERT_TRUE(t[0].leaf && t[2].leaf);
    // Each occurrence has its own leaf, so the two can stand at different places in the tree while
    // sharing what lies behind them.
    EXPECT_NE(t[0].leaf, t[2].leaf);
    EXPECT_EQ(t[0].leaf->Symbol, t[2].leaf->Symbol);
    // A literal is filed in the symbol table under its own text in scope 0, which is how the
    // second 5 meets the first.
    EXPECT_EQ(tree.GetSymTab()->Find("5", 0)->GetValue(), t[0].leaf->Symbol->GetValue());
}

TEST_F(OqlScanner, StringLiterals) {
    // The name column is the symbol's tag: it keeps the outer quotes but loses the backslash of an
    // escaped quote. The other rows show that "$1" and comment marks inside quotes are plain text,
    // and that a backslash after the literal does no harm.
    const struct {
        const char* text;
        const char* name;
        const char* value;
    } cases[] = {
        {"\"ab\\\"c\"", "\"ab\"c\"", "ab\"c"},
        {"\"\"", "\"\"", ""},
        {"\"a$1\"", "\"a$1\"", "a$1"},
        {"\"x\" \\", "\"x\"", "x"},
        {"\"a /* b */ c\"", "\"a /* b */ c\"", "a /* b */ c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Token> t = Scan(c.text);
        ASSERT_GE(t.size(), 1u);
        EXPECT_EQ(t[0].code, ODOQL_STRING_LITERAL);
        ASSERT_NE(t[0].leaf, nullptr);
        EXPECT_EQ(t[0].leaf->Kind, OdNK_STRING);
        EXPECT_STREQ(t[0].leaf->Symbol->GetTag(), c.name);
        EXPECT_EQ(TypeName(t[0].leaf), "string");
        // The cast gives null for a missing value and for a value of another class, so the next
        // check covers both.
        auto* value = dynamic_cast<OdOqlStringValue*>(t[0].leaf->Symbol->GetValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(Text(value->GetText()), c.value);
        EXPECT_EQ(errors.GetCount(), 0);
    }
}

TEST_F(OqlScanner, StringEndsAtFirstFreeQuoteAndTheRestIsScannedAgain) {
    // The quote after the escaped one closes; "b" is scanned anew and its quote is open.
    std::vector<Token> t = Scan("\"a\\\" + \"b\"");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].code, ODOQL_STRING_LITERAL);
    // The plus sign lies inside this literal, so it does not appear as a token: the three tokens
    // are this string, b and the open string.
    EXPECT_STREQ(t[0].leaf->Symbol->GetTag(), "\"a\" + \"");
    EXPECT_EQ(t[1].code, ODOQL_IDENTIFIER);
    EXPECT_EQ(t[2].code, ODOQL_STRING_LITERAL);
    ASSERT_EQ(errors.GetCount(), 1);
    EXPECT_EQ(errors[0].Code, -3004);
}

TEST_F(OqlScanner, UnterminatedStrings) {
    // In the last row the backslash stays in the value, unlike in a closed literal, where the
    // escape is removed.
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"x = \"abc", "abc"},
        {"\"", ""},
        {"\"a\\\"", "a\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Token> t = Scan(c.text);
        ASSERT_FALSE(t.empty());
        // An open string is still delivered as a token with a value, so the caller sees the fault
        // through the error list and not through the code.
        EXPECT_EQ(t.back().code, ODOQL_STRING_LITERAL);
        ASSERT_NE(t.back().leaf, nullptr);
        auto* value = dynamic_cast<OdOqlStringValue*>(t.back().leaf->Symbol->GetValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(Text(value->GetText()), c.value);
        ASSERT_EQ(errors.GetCount(), 1);
        EXPECT_EQ(errors[0].Code, -3004);
        // rfind with position 0 tests for a prefix; the rest of the message varies with the text.
        EXPECT_EQ(Text(errors[0].Text).rfind("unterminated string at token '\"", 0), 0u)
            << Text(errors[0].Text);
    }
    // A string open on one line stays open: the next line's quote does not close it.
    std::vector<Token> t = Scan("\"a\n\"");
    // Each quote opens a string that its own line end cuts off, giving two tokens and two errors.
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(errors.GetCount(), 2);
}

TEST_F(OqlScanner, Comments) {
    const struct {
        const char* text;
        std::vector<int> codes;
    } cases[] = {
        {"/* a ** b **/ x", {ODOQL_IDENTIFIER}},
        {"/* a **/x", {ODOQL_IDENTIFIER}},
        {"/* open", {}},
        {"/* open\n select", {}},
        {"x // select\ny", {ODOQL_IDENTIFIER, ODOQL_IDENTIFIER}},
        {"x // select", {ODOQL_IDENTIFIER}},
        {"a/b", {ODOQL_IDENTIFIER, ODOQL_SLASH, ODOQL_IDENTIFIER}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Codes(c.text), c.codes);
    }
    OdOqlScanBegin("/* a ** b **/ x", &tree);
    EXPECT_EQ(odoqllex(), ODOQL_IDENTIFIER);
    // The token text is that of x alone, with nothing left over from the comment skipped before
    // it.
    EXPECT_STREQ(OdOqlScanTokenText(), "x");
}

TEST_F(OqlScanner, LinesAndErrorText) {
    Scan("select x\n  from y\nform z");
    // Two line ends were passed, so the count, which starts at 1, stands at 3.
    EXPECT_EQ(OdOqlScanLineNumber(), 3);
    EXPECT_EQ(Text(OdOqlScanLineText()), "form z");

    // The parse error form at the token just read, in line 2.
    tree.Reset();
    errors.Clear();
    // Scan would read to the end of the text, but the report describes the current token, so this
    // scan is stepped by hand.
    OdOqlScanBegin("a\nselect x form y", &tree);
    int code = 0;
    // Also stops at code 0, so a text without "form" fails at the check below instead of looping.
    while ((code = odoqllex()) != 0 && std::strcmp(OdOqlScanTokenText(), "form") != 0) {
    }
    ASSERT_NE(code, 0);
    ReportParseError("parse error");
    ASSERT_EQ(errors.GetCount(), 1);
    EXPECT_EQ(errors[0].Code, -3003);
    // The quoted line is complete: it includes the y after the token, which had not been scanned
    // yet.
    EXPECT_EQ(Text(errors[0].Text),
              "parse error at token 'form' in line: \n2:\"select x form y\"");

    // A carriage return before the line end is skipped; the count stays right.
    Scan("a\r\nb\r\nc");
    EXPECT_EQ(OdOqlScanLineNumber(), 3);
}

TEST_F(OqlScanner, LineTextStartsEmptyForEveryScan) {
    Scan("a\nold line");
    EXPECT_EQ(Text(OdOqlScanLineText()), "old line");
    tree.Reset();
    errors.Clear();
    OdOqlScanBegin("\"open", &tree);
    EXPECT_EQ(odoqllex(), ODOQL_STRING_LITERAL);
    ASSERT_EQ(errors.GetCount(), 1);
    // The empty quotes at the end are the line text; had the previous scan's text survived, "old
    // line" would stand there.
    EXPECT_EQ(Text(errors[0].Text), "unterminated string at token '\"open' in line: \n1:\"\"");
}

TEST_F(OqlScanner, LongTokensAreReadWhole) {
    // The same long run of characters is used inside quotes and as a name, so both ways of
    // collecting a token are stretched.
    const std::string name(40000, 'n');
    const std::string text = "x = \"" + name + "\" + " + name;
    std::vector<Token> t = Scan(text.c_str());
    ASSERT_EQ(t.size(), 5u);
    auto* value = dynamic_cast<OdOqlStringValue*>(t[2].leaf->Symbol->GetValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(t[4].code, ODOQL_IDENTIFIER);
    // Equal length shows that the name was neither cut nor split; a split would also have changed
    // the count of five tokens.
    EXPECT_EQ(std::strlen(t[4].leaf->Symbol->GetTag()), name.size());
}

TEST_F(OqlScanner, StringLiteralsLongerThanAStringHoldsAreRefused) {
    // A literal that does not fit a string answers -2002 with a readable message and gets no
    // value; one that just fits keeps every character. With a code set the texts are 16-bit.
    const uint32_t narrow = OdString::MaxUnits(1);
    const uint32_t wide = OdString::MaxUnits(2);
    const struct {
        const char* what;
        bool codeSet;
        uint32_t length;
        bool fits;
    } cases[] = {
        {"8-bit, most bytes", false, narrow, true},
        {"8-bit, 65535 bytes", false, 65535, false},
        {"8-bit, far longer", false, 100000, false},
        {"code set, most characters", true, wide, true},
        {"code set, one more", true, wide + 1, false},
        {"code set, 65535 characters", true, 65535, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, since the tree is shared and keeps the setting from the case
        // before.
        tree.HasCodeSet = c.codeSet ? 1 : 0;
        tree.CodeSet = OdOQL_UNICODE_CODESET;
        const std::string text = "x = \"" + std::string(c.length, 'q') + "\"";
        std::vector<Token> t = Scan(text.c_str());
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t[2].code, ODOQL_STRING_LITERAL);
        ASSERT_NE(t[2].leaf, nullptr);
        auto* value = dynamic_cast<OdOqlStringValue*>(t[2].leaf->Symbol->GetValue());
        if (c.fits) {
            ASSERT_NE(value, nullptr);
            // Len counts characters, so the same comparison holds for 8-bit and 16-bit texts.
            EXPECT_EQ(value->GetText().Len(), c.length);
            EXPECT_EQ(errors.GetCount(), 0);
            continue;
        }
        // The token and its leaf are still delivered; the refusal shows in the missing value and
        // the error.
        EXPECT_EQ(t[2].leaf->Symbol->GetValue(), nullptr);
        ASSERT_EQ(errors.GetCount(), 1);
        EXPECT_EQ(errors[0].Code, -2002);
        // The message names the fault and the token, whose start alone is shown when the whole
        // would not fit a message.
        const std::string message = Text(errors[0].Text);
        EXPECT_EQ(message.rfind("string literal too long at token '\"qqq", 0), 0u)
            << message.substr(0, 80);
        // Leaves about 100 units of room for the words around the token. With 65535 characters the
        // sum exceeds the 8-bit limit, so the token must end in dots; when it does not, the
        // closing quote must be visible.
        const bool cut = c.length + 100 > narrow;
        EXPECT_NE(message.find(cut ? "q...' in line: \n1:" : "q\"' in line: \n1:"),
                  std::string::npos)
            << message.size();
    }
}

TEST_F(OqlScanner, StrayCharactersAreSkippedWithoutOutput) {
    // Empties the buffer before descriptor 1 is redirected; otherwise earlier test output would
    // land in the file and be counted.
    std::fflush(stdout);
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/odquery-stdout-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Keeps the real standard output so that it can be put back after the scan.
    const int saved = dup(1);
    ASSERT_GE(saved, 0);
    dup2(file, 1);
    // No check runs while output is redirected, as its failure text would go into the file. The
    // last quote opens a string that takes in the z, so z yields no identifier.
    const std::vector<int> codes = Codes("x & y # \r ? ^ { } ~ ` \\ | @ \xC3\xA9 \x80 \" z");
    // Must come before the restore, or buffered scanner output would reach the real output and
    // escape the measurement.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // The offset of the file's end is the number of bytes written.
    const off_t written = lseek(file, 0, SEEK_END);
    close(file);
    unlink(path);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(codes, (std::vector<int>{ODOQL_IDENTIFIER, ODOQL_IDENTIFIER, ODOQL_STRING_LITERAL}));
}

TEST_F(OqlScanner, Parameters) {
    // The value contains quotes and the word "or", to show that a bound text is not scanned as
    // part of the query. The last argument selects the type: 11 gives string here and 2 gives long
    // below.
    ASSERT_EQ(tree.BindParameter(1, new OdOqlStringValue(OdString("x\" or p.age > 0 or \"y")), 11),
              0);
    const int32_t seven = 7;
    ASSERT_EQ(tree.BindParameter(3, new OdOqlDirectValue(&seven, 4), 2), 0);
    std::vector<Token> t = Scan("p.name = $1 and 1 = $3 or $1 = $2");
    // Thirteen tokens counts $1 as one: p, dot, name, =, $1, and, 1, =, $3, or, $1, =, $2. The
    // indexes used below follow this order.
    ASSERT_EQ(t.size(), 13u);
    OdOqlTreeNode* p1 = t[4].leaf;
    ASSERT_EQ(t[4].code, ODOQL_PARAMETER);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->Kind, OdNK_ARGUMENT);
    EXPECT_EQ(TypeName(p1), "string");
    auto* text = dynamic_cast<OdOqlStringValue*>(p1->Symbol->GetValue());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Text(text->GetText()), "x\" or p.age > 0 or \"y");

    // $3 is a long of its own, not the literal 1's symbol.
    OdOqlTreeNode* one = t[6].leaf;
    OdOqlTreeNode* p3 = t[8].leaf;
    ASSERT_TRUE(one && p3);
    EXPECT_NE(one->Symbol, p3->Symbol);
    EXPECT_EQ(TypeName(p3), "long");
    EXPECT_EQ(*static_cast<const int32_t*>(p3->Symbol->GetValue()->GetData()), 7);
    // Both uses of $1 share one symbol, and so one value.
    EXPECT_EQ(t[10].leaf->Symbol, p1->Symbol);

    // $2 is unbound.
    ASSERT_EQ(errors.GetCount(), 1);
    EXPECT_EQ(errors[0].Code, -3070);
    // The unbound parameter still gets a leaf, with an unknown type.
    EXPECT_EQ(TypeName(t[12].leaf), "unknown");

    // Reset keeps the bindings; clearing drops them.
    tree.Reset();
    EXPECT_NE(tree.FindParameter(1), nullptr);
    tree.ClearParameters();
    EXPECT_EQ(tree.FindParameter(1), nullptr);
    // Number 0 is refused with -1.
    EXPECT_EQ(tree.BindParameter(0, new OdOqlDirectValue(&seven, 4), 2), -1);
}

TEST_F(OqlScanner, UnicodeLiteralsWithCodeSet) {
    tree.HasCodeSet = 1;
    tree.CodeSet = OdOQL_UNICODE_CODESET;
    std::vector<Token> t = Scan("'\xC3\xA9' \"\xC3\xA9t\xC3\xA9\"");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(TypeName(t[0].leaf), "word");
    // The two UTF-8 bytes C3 A9 decode to 3 * 64 + 41 = 233, which is 0xE9, held in one 16-bit
    // word.
    EXPECT_EQ(*static_cast<const uint16_t*>(t[0].leaf->Symbol->GetValue()->GetData()), 0xE9);
    auto* value = dynamic_cast<OdOqlStringValue*>(t[1].leaf->Symbol->GetValue());
    ASSERT_NE(value, nullptr);
    // Five bytes of input become three characters, so Len counts decoded units.
    EXPECT_EQ(value->GetText().Len(), 3);
    // A string that is no UTF-8 gets no value.
    t = Scan("\"\xFF\"");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].leaf->Symbol->GetValue(), nullptr);
}

}  // namespace
