// The error list, its report, the standard messages and the node-kind text tables.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>

#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "oqltestdict.h"

namespace {

using oqltest::Text;

// The report is appended to the given text. Even a single error takes two lines: the standard
// message for its code, then the same code with the error's own text. A non-empty second argument
// puts a heading before them.
TEST(OqlErrorReport, OneErrorGivesTheStandardLineThenItsOwnText) {
    OdOqlErrorMgr errors;
    errors.AddError(OdOqlError(-3003, OdString("t")));
    OdString text("before\n");
    errors.GetOqlErrMsg(text);
    EXPECT_EQ(Text(text), "before\n# -3003 : syntax error\n# -3003 : t\n");

    OdString withWhere;
    errors.GetOqlErrMsg(withWhere, OdString("f"));
    EXPECT_EQ(Text(withWhere),
              "An error occurres in function/method \"f\"\n# -3003 : syntax error\n# -3003 : t\n");
}

TEST(OqlErrorReport, WithoutErrorsTheTextIsUnchanged) {
    OdOqlErrorMgr errors;
    OdString text("kept");
    errors.GetOqlErrMsg(text);
    // An empty list suppresses the heading as well, so a caller can ask for a report without
    // checking for errors first.
    errors.GetOqlErrMsg(text, OdString("f"));
    EXPECT_EQ(Text(text), "kept");
}

TEST(OqlErrorReport, TheFirstLineNamesTheLastErrorAndTheRestFollowInOrder) {
    OdOqlErrorMgr errors;
    errors.AddError(-3013, OdString("removing symbol x from symboltable"));
    // The standard message of -2012 is "object is not assigned", but the report leaves its line
    // blank: the lines after the first print only the text stored with the error.
    errors.AddError(-2012);  // no text: empty after " : "
    errors.AddError(-3009, OdString("m"));
    // FirstCode gives the oldest error, -3013, while the report's leading line is taken from the
    // newest, -3009.
    EXPECT_EQ(errors.FirstCode(), -3013);
    EXPECT_EQ(errors[1].Code, -2012);
    OdString text;
    errors.GetOqlErrMsg(text, OdString());  // empty where: no heading
    EXPECT_EQ(Text(text),
              "# -3009 : member not found\n"
              "# -3013 : removing symbol x from symboltable\n"
              "# -2012 : \n"
              "# -3009 : m\n");
    errors.Clear();
    EXPECT_EQ(errors.GetCount(), 0);
    // With no errors left the code is 0, so a caller can use it as a status.
    EXPECT_EQ(errors.FirstCode(), 0);
}

TEST(OqlErrorReport, StandardMessagesComeFromTheTableOrTheEngine) {
    struct Case {
        int32_t code;
        const char* message;
    };
    // The texts are compared exactly, trailing blanks included, and the sign belongs to the code:
    // -3001 and 3001 have different messages. -3050 and -3072 have no message of their own and get
    // the hint to call GetOqlErrMsg, whereas -2999 and -2012 are answered by the engine.
    const Case cases[] = {
        {-3001, "function not supported yet"},
        {-3029, "illegeal type in projection of result-set "},
        {-3037, "function 'element()' can only be applied to collections with 1 element"},
        {-3049, "fulltext query in count condition for a basic type set is not supported."},
        {-3070, "wrong number of parameters in OQL query"},
        {-3071, "result of OQL query has a different type"},
        {-3099, "fatal error occurred"},
        {3001, "method not implemented yet"},
        {3002, "no OdQuery object found"},
        {-3072, "To get the OQL-Errors, use GetOqlErrMsg(...) at one of the OQL-Interface-Classes"},
        {-3050, "To get the OQL-Errors, use GetOqlErrMsg(...) at one of the OQL-Interface-Classes"},
        {-2999, "not yet implemented"},
        {-2012, "object is not assigned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Text(OdOqlErrorMgr::GetErrorMessage(c.code)), c.message);
    }
}

TEST(OqlErrorReport, ErrorsPrintAsCodeColonQuotedText) {
    OdOqlErrorMgr errors;
    errors.AddError(-3003, OdString("t"));
    errors.AddError(-3005, OdString("u"));
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    console << errors[0];
    EXPECT_EQ(capture.text, "-3003:\"t\"");
    capture.text.clear();
    // A single error prints without a line end; printing the list adds one after every entry,
    // including the last.
    console << errors;
    EXPECT_EQ(capture.text, "-3003:\"t\"\r\n-3005:\"u\"\r\n");
}

TEST(OqlError, AssignmentAndSearch) {
    OdOqlError error(-3003, OdString("t"));
    // Assigning a bare code replaces the whole error, so the old text "t" is cleared and cannot be
    // reported under the new code.
    error = -3005;
    EXPECT_EQ(error.Code, -3005);
    EXPECT_EQ(Text(error.Text), "");
    OdOqlError other(-3009, OdString("m"));
    error = other;
    EXPECT_EQ(Text(error.Text), "m");
    error = error;  // itself: unchanged
    EXPECT_EQ(error.Code, -3009);

    OdOqlErrorMgr errors;
    errors.AddError(other);
    OdOqlError& stored = errors[0];
    EXPECT_NE(&stored, &other);  // a copy
    EXPECT_EQ(errors.Find(&stored), nullptr);  // an error never matches a key
}

TEST(OqlTextTables, KindsOutsideTheTableAndUnnamedKindsReadEmpty) {
    const OdNodeNameTab& names = OdOqlNodeNameTable();
    const OdErrMsgTab& texts = OdOqlErrMsgTable();
    struct Case {
        int16_t kind;
        const char* name;
        const char* text;
    };
    // Kinds -1 and 104 lie just outside the table. Inside it the gaps of the two tables are
    // independent: 13 has only a text and 28 only a name, so one cannot stand in for the other.
    const Case cases[] = {
        {-1, "", ""},
        {104, "", ""},
        {0, "", ""},
        {1, "abs", "abs()"},
        {13, "", "compare parameter list"},
        {28, "empty_array", ""},
        {86, "sfw", "statement select from where"},
        {91, "sortDesc", "function sort() descanding"},
        {102, "", ""},
        {103, "variable_decl", "syntaxtree-node variable_decl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A null pointer would not equal "" here, so the tables have to return an empty string for
        // every gap, and callers can print the result directly.
        EXPECT_STREQ(names.Get(c.kind), c.name);
        EXPECT_STREQ(texts.Get(c.kind), c.text);
    }
}

}  // namespace
