// Error texts, module text callbacks and login texts.
#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands for the whole query language family: -3099, -3050, -3001, 3001 and 3002 share this text,
// while their neighbours -3100, -3000 and 3003 are unknown codes.
constexpr const char* kOql =
    "To get the OQL-Errors, use GetOqlErrMsg(...) at one of the OQL-Interface-Classes";

// Pairs a code with the exact text expected for it, including trailing blanks and odd spelling,
// since the tests compare whole strings. The login test uses it too.
struct TextCase {
    int code;
    const char* text;
};

// One or more codes of every family, the family bounds, codes between entries and the special
// ranges that do not come from the table.
const TextCase kTextCases[] = {
    {-7010, "A database Update process has been canceled on this database before and the database has been marked dirty. You need to update,reindex or reorganize the database to be able to open it."},
    {-7005, "unknown error"},
    {-7001, "dictionary is from a wrong branch or possibly an older one"},
    {-5176, "Verity: function not available"},
    {-5175, "unknown error"},
    {-5153, "Verity: out of file handles "},
    {-5150, "Verity: internal error"},
    {-5120, "Verity SEARCH'97 installation is incompatible, e.g. too old"},
    {-5101, "index session is closed"},
    {-5004, "module has incompatible version"},
    {-5001, "module handle is invalid"},
    {-4014, "operations must be executed inside an active transaction"},
    {-4001, "no transaction running"},
    {-3100, "unknown error"},
    {-3099, kOql},
    {-3050, kOql},
    {-3001, kOql},
    {-3000, "unknown error"},
    {-2999, "not yet implemented"},
    {-2995, "The requested operation is not allowed to be executed in client/server mode. Try local execution instead."},
    {-2816, "the specified database can only be opened as a OdBase"},
    {-2815, "unknown error"},
    {-2753, "Config file can't be opened"},
    {-2752, "Requested value has wrong type"},
    {-2751, "Config file not found"},
    {-2705, "Config file not found"},
    {-2701, "DatabaseLockFile exist"},
    {-2601, "database requires newer ODAX version"},
    {-2530, "invalid parameter"},
    {-2512, "failed to resolve host name (see 'hosts' file)"},
    {-2517, "unknown error"},
    {-2401, "Object could not be copied"},
    {-2301, "password is incorrect"},
    {-2250, "recovery from previous error failed"},
    {-2216, "The database contains an existing status file. A previous OdBase::Copy() was not finished sucessfully. See odax.sts for details."},
    {-2201, "reference to foreign database could not be resolved"},
    {-2140, "collection query has no or wrong result set"},
    {-2101, "error reading/writing from/to query-queue"},
    {-2099, "internal error; use OdBase::GetLastBaseError() for details"},
    {-2092, "ERR_OD_BUCKET_NO_CLASSDESC"},
    {-2071, "dictionary not found "},
    {-2031, "the database was not found"},
    {-2030, "out of memory"},
    {-2024, "unknown error"},
    {-2005, "seek at beginning or end of set"},
    {-2002, "a parameter has an illegal value"},
    {-2000, "function was terminated by a user break"},
    {-1999, "unknown error"},
    {-10001, "unknown error"},
    {-301, "unknown error"},
    {-1, "unknown error"},
    {1, "count"},
    {5, "count"},
    {999, "count"},
    {1000, "unknown error"},
    {2017, "the queried set contains unstored or deleted objects"},
    {2104, "sort criterias in sub queries should be equal"},
    {3001, kOql},
    {3002, kOql},
    {3003, "unknown error"},
    {4001, "a shadow txn is been used"},
    {5107, "Verity: argument to lage"},
    {7000, "the dictionary has an older revision"},
    {9003, "object was delete in a batch transaction with a depth mode other than OdFLAT, but could only be deleted flat"},
    {9004, "unknown error"},
};

// Asks for each code twice. The first call has a prefix and textOnly set, so the prefix must be
// ignored; the second has no prefix and textOnly off, and must give the same bare text.
TEST(OdErrorTest, TextOfEveryFamilyAndTheRangesOutsideTheTable) {
    for (const TextCase& c : kTextCases) {
        // Adds the code to a failure report, because every row runs through the same expectations.
        SCOPED_TRACE(c.code);
        char buffer[OdERROR_BUFSIZE];
        // The marker has to be checked before the second call below, which is not text-only and
        // may write to the buffer.
        std::strcpy(buffer, "untouched");
        EXPECT_STREQ(OdError(buffer, "x", c.code, 1), c.text);
        EXPECT_STREQ(buffer, "untouched");  // textOnly leaves the buffer alone
        EXPECT_STREQ(OdError(buffer, nullptr, c.code, 0), c.text);
    }
}

// With a prefix the message is the prefix, the signed code and the text. Without one the code is
// dropped as well and only the text remains.
TEST(OdErrorTest, FormatsWithAndWithoutPrefix) {
    char buffer[OdERROR_BUFSIZE];
    const char* result = OdError(buffer, "open", -2031, 0);
    // Compares addresses: the result is the caller's own buffer, so it lives only as long as that
    // buffer does.
    EXPECT_EQ(result, buffer);
    EXPECT_STREQ(buffer, "open : -2031 -> the database was not found");

    EXPECT_STREQ(OdError(buffer, nullptr, -2031, 0), "the database was not found");
    EXPECT_STREQ(OdError(buffer, "load", 2074, 0),
                 "load : 2074 -> the dictionary of the database to be opened has evolved, but it "
                 "is opened in read only mode");
}

// Code 0 has three forms: the digit alone without a prefix, "ok" after a prefix with neither
// number nor arrow, and a bare "ok" when only the text is wanted.
TEST(OdErrorTest, CodeZero) {
    char buffer[OdERROR_BUFSIZE];
    EXPECT_STREQ(OdError(buffer, nullptr, 0, 0), "0");
    EXPECT_STREQ(OdError(buffer, "open", 0, 0), "open : ok");
    EXPECT_STREQ(OdError(buffer, "open", 0, 1), "ok");
    EXPECT_STREQ(OdError(nullptr, "close", 0, 0), "close : ok");
}

// A null buffer makes the result point into storage owned by the library. The first text must be
// checked before the second call, because both calls return the same address and the later message
// replaces the earlier one.
TEST(OdErrorTest, NullBufferUsesTheLibraryBuffer) {
    const char* first = OdError(nullptr, "open", -2008, 0);
    EXPECT_STREQ(first, "open : -2008 -> database is not opened");
    const char* second = OdError(nullptr, nullptr, -2007, 0);
    EXPECT_EQ(first, second);  // one buffer, overwritten by the next call
    EXPECT_STREQ(second, "database is already opened");
}

// True only if both calls compile for the given buffer type. The calls are checked by the compiler
// and never run, so the concept can describe a form that must be rejected.
template <typename Buffer>
concept FourArgumentFormAccepts = requires(Buffer buffer) {
    OdError(buffer, "x", 0, 0);
    OdLoginError(buffer, "x", 0, 0);
};

// A prefix longer than any buffer: the text is cut at the caller's real size and terminated.
TEST(OdErrorTest, LongPrefixNeverOverflowsTheBuffer) {
    // Long enough that the prefix alone fills each buffer below, so the cut falls inside the
    // prefix and the expected result is just a run of 'p'.
    const std::string prefix(2000, 'p');

    // An array carries its size in its type, which the four-argument form picks up: 24 bytes leave
    // 23 characters and the terminator.
    char small[24];
    EXPECT_EQ(OdError(small, prefix.c_str(), -2031, 0), small);
    EXPECT_EQ(std::string(small), std::string(23, 'p'));

    // A plain pointer has no size: only the form that takes one accepts it.
    static_assert(!FourArgumentFormAccepts<char*> && FourArgumentFormAccepts<char (&)[8]>);
    // Filled with 'z' so that no terminator is there beforehand. A length of 31 therefore shows
    // that the call itself wrote the zero into the last of the 32 bytes.
    std::vector<char> heap(32, 'z');
    OdError(heap.data(), heap.size(), prefix.c_str(), -2031, 0);
    EXPECT_EQ(std::strlen(heap.data()), 31u);

    // The full message has 42 characters. A buffer of 40 keeps 39 of them, so the text ends in
    // "not fo".
    std::vector<char> sized(40);
    OdError(sized.data(), sized.size(), "open", -2031, 0);
    EXPECT_STREQ(sized.data(), std::string("open : -2031 -> the database was not found")
                                   .substr(0, 39)
                                   .c_str());

    // The library's own buffers obey the same limit, for error texts and login texts alike.
    EXPECT_EQ(std::strlen(OdError(nullptr, prefix.c_str(), -2031, 0)), OdERROR_BUFSIZE - 1);
    EXPECT_EQ(std::strlen(OdLoginError(nullptr, prefix.c_str(), -2031, 0)), OdERROR_BUFSIZE - 1);
}

// ---- Module callbacks ------------------------------------------------------------------------

const char* IndexTexts(int code) {
    // Null means that the module has no text for the code. The entry for -3050 lets a test tell
    // whether the callback was asked about a query language code.
    switch (code) {
        case -5150: return "index module: internal";
        case -5199: return "index module: lowest";
        case -3050: return "index module: query";
        default: return nullptr;
    }
}

// Answers whatever code it is given, so its text shows at once that this callback was reached.
const char* OtherTexts(int) { return "other module"; }

// The callback list is one instance for the whole process, so a registration would outlive its
// test. The fixture therefore records each accepted range and gives it back at the end.
class ModuleCallbackTest : public ::testing::Test {
protected:
    // Removal is a call with a null callback and the same two bounds, which is why the pairs are
    // kept. It also runs when an ASSERT has ended the test body early.
    void TearDown() override {
        // Leave the process-wide list empty for the next test.
        for (auto [high, low] : m_registered) list().SetModuleErrorCallback(nullptr, high, low);
    }
    // Remembers the range only when the list accepted it. A test that removes a range directly
    // through list() has to keep m_registered in step itself.
    int Register(OdModuleErrorCallback cb, int high, int low) {
        int rc = list().SetModuleErrorCallback(cb, high, low);
        if (rc == 0) m_registered.push_back({high, low});
        return rc;
    }
    static OdModuleErrorCallbackList& list() { return OdModuleErrorCallbackList::GetInstance(); }
    // Ranges accepted so far, each as high then low, the order SetModuleErrorCallback takes them
    // in.
    std::vector<std::pair<int, int>> m_registered;
};

// GetError returns null when the module gives no text, whereas OdError goes on to the table and
// ends at "unknown error". The code -5199 is the last one above the low bound of -5200 and still
// gets its module text.
TEST_F(ModuleCallbackTest, AnswersStrictlyInsideItsRange) {
    ASSERT_EQ(Register(&IndexTexts, -5100, -5200), 0);
    EXPECT_EQ(&list(), &OdModuleErrorCallbackList::GetInstance());

    EXPECT_STREQ(list().GetError(-5150), "index module: internal");
    EXPECT_STREQ(list().GetError(-5199), "index module: lowest");
    EXPECT_EQ(list().GetError(-5100), nullptr);
    EXPECT_EQ(list().GetError(-5200), nullptr);

    EXPECT_STREQ(OdError(nullptr, nullptr, -5150, 1), "index module: internal");
    // Inside the range but the callback has no text: the table answers.
    EXPECT_STREQ(OdError(nullptr, nullptr, -5101, 1), "index session is closed");
    // The bounds themselves are not the module's.
    EXPECT_STREQ(OdError(nullptr, nullptr, -5100, 1), "unknown error");
}

// The range from -4000 to 4000 covers both codes, and the callback does have a text for -3050.
// GetError returns that text, yet OdError answers with the fixed one, so the exception is made in
// OdError and not in the list.
TEST_F(ModuleCallbackTest, QueryLanguageCodesNeverReachTheCallback) {
    ASSERT_EQ(Register(&IndexTexts, 4000, -4000), 0);
    EXPECT_STREQ(list().GetError(-3050), "index module: query");
    EXPECT_STREQ(OdError(nullptr, nullptr, -3050, 1), kOql);
    EXPECT_STREQ(OdError(nullptr, nullptr, 3002, 1), kOql);
}

// A refused registration or removal returns -2002 and leaves the list as it was.
TEST_F(ModuleCallbackTest, RegistrationErrors) {
    EXPECT_EQ(Register(&IndexTexts, -5200, -5100), -2002);  // high below low
    ASSERT_EQ(Register(&IndexTexts, -5100, -5200), 0);

    struct Case {
        int high, low;
    };
    // In order: the same range, one reaching in from below, one sharing the bound -5100, one
    // sharing the bound -5200, and one enclosing the whole range.
    const Case overlapping[] = {{-5100, -5200}, {-5150, -5300}, {-5000, -5100}, {-5200, -5250},
                                {-5000, -5400}};
    for (const Case& c : overlapping) {
        SCOPED_TRACE(c.high);
        EXPECT_EQ(Register(&OtherTexts, c.high, c.low), -2002);
    }
    // One slot: a disjoint range is refused too, and the slot keeps the first registration.
    EXPECT_EQ(Register(&OtherTexts, -1000, -1100), -2002);
    // OtherTexts would have answered "other module" here, so none of the refused calls replaced
    // the first callback.
    EXPECT_STREQ(list().GetError(-5150), "index module: internal");

    // Both bounds must match for a removal; a low bound that is off by one is enough to be
    // refused.
    EXPECT_EQ(list().SetModuleErrorCallback(nullptr, -5100, -5199), -2002);  // bounds differ
    EXPECT_EQ(list().SetModuleErrorCallback(nullptr, -5100, -5200), 0);
    EXPECT_EQ(list().GetError(-5150), nullptr);
    EXPECT_EQ(list().SetModuleErrorCallback(nullptr, -5100, -5200), -2002);  // already gone
    // The range was removed without the fixture's help, so its record is dropped and TearDown does
    // not try to remove it again.
    m_registered.clear();

    EXPECT_EQ(Register(&OtherTexts, -1000, -1100), 0);  // the freed slot takes a new one
    EXPECT_STREQ(OdError(nullptr, nullptr, -1050, 1), "other module");
}

// ---- Login texts -----------------------------------------------------------------------------

TEST(OdLoginErrorTest, Texts) {
    // Codes 0 and 1 give headings, four codes have texts of their own, and the last two rows show
    // the general text that carries the number. Some codes read differently here than in OdError:
    // -2301 is "Password is invalid" instead of "password is incorrect".
    const TextCase cases[] = {
        {0, "Login to ODAX Database"},
        {1, "Login to ODAX Dictionary"},
        {-2307, "Login name is invalid"},
        {-2302, "Login name is not unique, please contact Admin"},
        {-2301, "Password is invalid"},
        {-2017, "Login data inconsistent, please contact Admin"},
        {-2309, "Login failed, ODAX error was: -2309"},
        {2, "Login failed, ODAX error was: 2"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.code);
        char buffer[OdERROR_BUFSIZE] = "untouched";
        EXPECT_STREQ(OdLoginError(buffer, "login", c.code, 1), c.text);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_STREQ(OdLoginError(buffer, nullptr, c.code, 0), c.text);
        // The code is printed for 0 as well, giving "login : 0 -> Login to ODAX Database", where
        // OdError would shorten it to "login : ok".
        EXPECT_EQ(std::string(OdLoginError(buffer, "login", c.code, 0)),
                  "login : " + std::to_string(c.code) + " -> " + c.text);
    }
}

// The general text contains the number and so has to be composed even when only the text is
// wanted. The pointer is read only after an OdError call, which shows that this call leaves the
// composed text intact.
TEST(OdLoginErrorTest, FormattedTextStaysValidAfterTheCall) {
    const char* text = OdLoginError(nullptr, nullptr, -2030, 1);
    char buffer[OdERROR_BUFSIZE];
    OdError(buffer, "x", -2031, 0);  // other calls do not touch the login text
    EXPECT_STREQ(text, "Login failed, ODAX error was: -2030");
}

}  // namespace
