/*
 * Runs the profile functions against real files, each test in a temporary directory of its own.
 * Input is written as raw bytes, and results are checked both through the reading functions and by
 * comparing the whole file text, which also shows what a write must leave alone. The read tests
 * share one sample text; the write tests build small files whose exact outcome can be followed by
 * hand.
 */
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture for each test, so paths and files are not shared. The profile
// directory is process-wide, which is why TearDown has to reset it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "profile_test_XXXXXX").string();
        // mkdtemp replaces the X's in tmpl with the name it created. A fatal failure here keeps
        // the test body from running.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = (dir_ / "test.ini").string();
    }
    void TearDown() override
    {
        ProfileSetDirectory(nullptr);
        std::error_code ec;
        // The error_code form does not throw on a file system error, so a failed clean-up cannot
        // break the run.
        fs::remove_all(dir_, ec);
    }
    // Binary mode keeps "\r\n" as written, and the stream closes on return, so the data is in the
    // file before the code under test opens it.
    void writeFile(const std::string& text)
    {
        std::ofstream out(file_, std::ios::binary);
        out << text;
    }
    std::string readFile() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Also checks on each call that the returned count equals the length of the text placed. size
    // must be at least 1.
    std::string get(const char* section, const char* key, const char* def = "<none>",
                    uint32_t size = 256)
    {
        // Filled with 'X' so that a missing terminator makes strlen run past the returned count.
        std::string buffer(size, 'X');
        uint32_t n = GetPrivateProfileString(section, key, def, buffer.data(), size, file_.c_str());
        EXPECT_EQ(n, std::strlen(buffer.c_str()));
        return buffer.substr(0, n);
    }

    fs::path dir_;
    std::string file_;
};

// Each line sets a trap: a key before any section, a commented-out TGLINK, an unmatched quote, and
// a second [rkv] that must be ignored because the first [RKV] counts.
const char* kSample = "; leading comment\n"
                      "orphan=before any section\n"
                      "[RKV]\n"
                      "TGLINK = /opt/tg \n"
                      "MasterDictionary=dict.odb\n"
                      "; TGLINK=commented out\n"
                      "Quoted=\"  spaced value  \"\n"
                      "Single='x'\n"
                      "Half=\"open\n"
                      "Empty=\n"
                      "Number= 42abc\n"
                      "Negative=-7\n"
                      "Word=abc\n"
                      "not a key line\n"
                      "\n"
                      "[ Diagnostics ]\n"
                      "horizontal=1\n"
                      "[rkv]\n"
                      "TGLINK=second section is not read\n";

TEST_F(ProfileTest, ReadsValuesWithTheWindowsRules)
{
    writeFile(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"RKV", "TGLINK", "/opt/tg"},           // blanks around key and value dropped
        {"rkv", "tglink", "/opt/tg"},           // names without regard to case
        {"RkV", "MASTERDICTIONARY", "dict.odb"},
        {"RKV", "Quoted", "  spaced value  "},  // matching quotes removed, inner blanks kept
        {"RKV", "Single", "x"},
        {"RKV", "Half", "\"open"},              // an unmatched quote stays
        {"RKV", "Empty", ""},                   // present but empty: not the default
        {"RKV", "orphan", "<none>"},            // keys before the first section belong to none
        {"RKV", "not a key line", "<none>"},
        {"Diagnostics", "horizontal", "1"},     // blanks inside the brackets dropped
        {"Missing", "TGLINK", "<none>"},
        {"RKV", "Missing", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, DefaultsAndCutting)
{
    writeFile(kSample);
    EXPECT_EQ(get("RKV", "Missing", "  def  "), "  def"); // trailing blanks of a default dropped
    EXPECT_EQ(get("RKV", "Missing", nullptr), "");
    // The buffer size counts the terminator: the value arrives cut to size - 1 characters.
    EXPECT_EQ(get("RKV", "TGLINK", "", 4), "/op");
    EXPECT_EQ(get("RKV", "Missing", "default", 3), "de");
    // Size 1 has room for the terminator only.
    EXPECT_EQ(get("RKV", "TGLINK", "", 1), "");
    char c = 'X';
    // With size 0 not even a terminator may be written, so c must keep its 'X'.
    EXPECT_EQ(GetPrivateProfileString("RKV", "TGLINK", "", &c, 0, file_.c_str()), 0u);
    EXPECT_EQ(c, 'X');
}

TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    EXPECT_EQ(get("RKV", "TGLINK", "dflt"), "dflt");
    EXPECT_EQ(GetPrivateProfileInt("RKV", "RKVDEBUG", 5, file_.c_str()), 5u);
    // Reading must not create the file.
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, IntegersReadLeadingDigits)
{
    writeFile(kSample);
    struct Case {
        const char* key;
        int32_t def;
        int32_t expected;
    } cases[] = {
        {"Number", 9, 42},    // leading digits only
        {"Negative", 9, -7},
        {"Word", 9, 0},       // does not start with a digit
        {"Empty", 9, 9},      // empty value gives the default
        {"Missing", -3, -3},
    };
    // The function returns unsigned, so -7 arrives as 4294967289; the cast turns it back for the
    // comparison.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int32_t>(GetPrivateProfileInt("RKV", c.key, c.def, file_.c_str())),
                  c.expected)
            << c.key;
}

TEST_F(ProfileTest, WritesCreateFileSectionAndKey)
{
    ASSERT_TRUE(WritePrivateProfileString("RKV", "HMARGIN", "10", file_.c_str()));
    EXPECT_EQ(readFile(), "[RKV]\nHMARGIN=10\n");
    ASSERT_TRUE(WritePrivateProfileString("rkv", "VMARGIN", "20", file_.c_str()));
    // A new section goes to the end of the file after a blank line, as the expected text below
    // shows.
    ASSERT_TRUE(WritePrivateProfileString("Other", "k", "v", file_.c_str()));
    // Only the value may change: the lower-case name finds HMARGIN, whose spelling and place stay.
    ASSERT_TRUE(WritePrivateProfileString("RKV", "hmargin", "11", file_.c_str()));
    EXPECT_EQ(readFile(), "[RKV]\nHMARGIN=11\nVMARGIN=20\n\n[Other]\nk=v\n");
    EXPECT_EQ(get("RKV", "HMARGIN"), "11");
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // A file that did not exist before is created for its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A rewrite keeps the old file's permissions, but never its set-id or sticky bits.
TEST_F(ProfileTest, RewritesKeepThePermissionsOnly)
{
    struct Case {
        mode_t before;
        mode_t after;
    } const cases[] = {{0644, 0644}, {0600, 0600}, {04755, 0755}, {02640, 0640}, {01666, 0666},
                       {06777, 0777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        writeFile("[RKV]\nk=1\n");
        // Set anew in each round, since the file left by the previous round has that round's mode.
        ASSERT_EQ(chmod(file_.c_str(), c.before), 0);
        ASSERT_TRUE(WritePrivateProfileString("RKV", "k", "2", file_.c_str()));
        struct stat st {};
        ASSERT_EQ(stat(file_.c_str(), &st), 0);
        // The mask 07777 takes in the set-id and sticky bits; 0777 would hide them. For 04755 the
        // expected result is 0755.
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(get("RKV", "k"), "2");
    }
}

TEST_F(ProfileTest, WritesKeepCommentsOtherLinesAndLineEnds)
{
    writeFile("; top\r\n[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n");
    // The new key lands after "; note" and before the blank line, so the gap ahead of [B] stays.
    ASSERT_TRUE(WritePrivateProfileString("A", "z", "3", file_.c_str()));
    // The upper-case Y finds the existing y, so no second key appears.
    ASSERT_TRUE(WritePrivateProfileString("B", "Y", "5", file_.c_str()));
    EXPECT_EQ(readFile(), "; top\r\n[A]\r\nx=1\r\n; note\r\nz=3\r\n\r\n[B]\r\ny=5\r\n");
}

TEST_F(ProfileTest, NullValueDeletesKeyNullKeyDeletesSection)
{
    writeFile("[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(WritePrivateProfileString("a", "X", nullptr, file_.c_str()));
    EXPECT_EQ(readFile(), "[A]\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, file_.c_str()));
    EXPECT_EQ(readFile(), "[B]\nz=3\n");
    // Deleting from a missing section counts as success and changes nothing.
    ASSERT_TRUE(WritePrivateProfileString("Missing", "k", nullptr, file_.c_str()));
    EXPECT_EQ(readFile(), "[B]\nz=3\n");
}

TEST_F(ProfileTest, RefusesTextThatWouldBreakTheFormat)
{
    writeFile("[A]\nx=1\n");
    // One broken rule per row. The first value would add a section and a key of its own if its
    // line ends were let through.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "x", "1\n[Evil]\ny=2"},
        {"A", "x", "1\r"},
        {"A", "a=b", "1"},
        {"A", "[k", "1"},
        {"A", ";k", "1"},
        {"A]", "k", "1"},
        {"A\nB", "k", "1"},
        {"", "k", "1"},
        {nullptr, "k", "1"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, file_.c_str()));
    // The rows naming section A and key x would have changed this text if accepted.
    EXPECT_EQ(readFile(), "[A]\nx=1\n");
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    writeFile("[A]\nx=1\n");
    std::string missingDir = (dir_ / "nodir" / "f.ini").string();
    // Missing directories are not created, so the temporary file cannot be made and the write
    // fails.
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", missingDir.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "2", file_.c_str()));
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
        (void)e;
        ++files;
    }
    // Only test.ini may remain: the successful write renamed its temporary file, and the failed
    // one left none.
    EXPECT_EQ(files, 1);
}

TEST_F(ProfileTest, NamesWithoutDirectoryLieInTheProfileDirectory)
{
    ProfileSetDirectory(dir_.c_str());
    EXPECT_EQ(ProfileFilePath("rkv2.ini"), (dir_ / "rkv2.ini").string());
    // A name with a directory part ignores the configured directory and only has its backslash
    // turned.
    EXPECT_EQ(ProfileFilePath("sub\\x.ini"), "sub/x.ini");
    ASSERT_TRUE(WritePrivateProfileString("RKV", "TGLINK", "/data", "rkv2.ini"));
    char buffer[32];
    // Reads through the full path what was written under the bare name, proving that both reach
    // the same file.
    EXPECT_EQ(GetPrivateProfileString("RKV", "TGLINK", "", buffer, sizeof buffer,
                                      (dir_ / "rkv2.ini").c_str()),
              5u);
    EXPECT_STREQ(buffer, "/data");
}

} // namespace
