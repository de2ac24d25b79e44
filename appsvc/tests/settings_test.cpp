// The settings file getters and the program directory.
#include <appsvc/settings.h>

#include <tg/tg_ini.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A settings file of the test's own, named through SetIniFileName; the original name comes back.
class SettingsTest : public ::testing::Test {
protected:
    // Process number and test name make the directory distinct, so test programs running side by
    // side do not overwrite each other's settings.
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("appsvc_settings_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory);
        // The name is copied into a string before it is changed; a kept pointer could show the new
        // name later.
        saved = IniFileName();
        iniPath = (directory / "rkv2.ini").string();
        // Only the name is set and no file is created. Tests that check the values "without a
        // file" depend on this.
        SetIniFileName(iniPath.c_str());
    }
    void TearDown() override {
        // The name goes back first, so the settings no longer point into the directory that is
        // removed next.
        SetIniFileName(saved.c_str());
        fs::remove_all(directory);
    }
    // Opening the stream truncates the file, so each call replaces the whole content. The
    // temporary stream closes at the end of the statement, and the next getter sees the finished
    // text.
    void Write(const std::string& text) { std::ofstream(iniPath) << text; }

    fs::path directory;
    std::string saved;
    std::string iniPath;
};

TEST_F(SettingsTest, DiagnosticsKeysAreReadAtEveryCall) {
    struct Getter {
        const char* key;
        int (*read)();
    } getters[] = {{"horizontal", IniDiagHorizontal}, {"vertical", IniDiagVertical},
                   {"emission", IniDiagEmission},     {"skipInputCheck", IniDiagSkipInputCheck},
                   {"parallel", IniDiagParallel}};
    for (const Getter& g : getters) EXPECT_EQ(g.read(), 0) << g.key << " without a file";
    Write("[Diagnostics]\nhorizontal=1\nvertical=7\nemission=2\nskipInputCheck=-1\nparallel=x\n");
    // The values are read as numbers, not as switches: 7 stays 7 and -1 keeps its sign. "x" has no
    // digits and gives 0, just like an absent key.
    const int expected[] = {1, 7, 2, -1, 0};
    for (std::size_t i = 0; i < std::size(getters); ++i)
        EXPECT_EQ(getters[i].read(), expected[i]) << getters[i].key;
    // The file is replaced while the program runs, and the next call already returns 0 instead of
    // the earlier 1, so no value is held between calls.
    Write("[RKV]\nhorizontal=5\n");  // another section does not count
    EXPECT_EQ(IniDiagHorizontal(), 0);
}

TEST_F(SettingsTest, TextKeysFillTheCallersBuffer) {
    char buffer[79];
    EXPECT_EQ(IniExceptionsFile(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(IniNMPlotExecutable(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    const std::string longPath(100, 'p');
    Write("[Diagnostics]\nExceptionsFile=" + longPath +
          "\n[NMPLOT]\nNMPlotExecutable=/opt/nmplot/nmplot\n");
    // The buffer of 79 bytes takes 78 characters and the terminator. The result is the number
    // copied, not the 100 characters in the file, so a full buffer is the only hint of a cut.
    EXPECT_EQ(IniExceptionsFile(buffer, sizeof buffer), 78u);
    EXPECT_EQ(std::string(buffer), longPath.substr(0, 78));
    EXPECT_EQ(IniNMPlotExecutable(buffer, sizeof buffer), 18u);
    EXPECT_STREQ(buffer, "/opt/nmplot/nmplot");
    // A null buffer or a size of 0 is answered with 0 and nothing is written.
    EXPECT_EQ(IniNMPlotExecutable(nullptr, 10), 0u);
    EXPECT_EQ(IniNMPlotExecutable(buffer, 0), 0u);
}

TEST_F(SettingsTest, DamagedFileGivesWhatItCanAndNothingElse) {
    // Written elsewhere: CR LF line ends, junk and binary bytes, a line far longer than any buffer,
    // a key without '=', upper-case names, a quoted value, a second section of the same name.
    std::string text = "\xEF\xBB\xBFjunk before any section\r\n";
    text += "[diagnostics]\r\n";
    text += "garbage line\r\n";
    // The length of 10 is given because the text contains a zero byte; without it the string would
    // end after "bin".
    text += std::string("bin\0ary=\x01\x02", 10) + "\r\n";
    text += "VERTICAL = 3 \r\n";
    text += "emission\r\n";
    text += "ExceptionsFile=\"/var/log/rkv exceptions.log\"\r\n";
    text += "horizontal=" + std::string(100000, '9') + "\r\n";
    text += "[Diagnostics]\r\nparallel=4\r\n";
    Write(text);
    // Section and key are found whatever their case, and the blanks around the value do not
    // matter: "VERTICAL = 3 " gives 3.
    EXPECT_EQ(IniDiagVertical(), 3);
    EXPECT_EQ(IniDiagEmission(), 0);
    EXPECT_EQ(IniDiagParallel(), 0);  // the first section of a name counts
    char buffer[79];
    // The surrounding quotes are removed and the blank inside is kept, which leaves 27 characters.
    EXPECT_EQ(IniExceptionsFile(buffer, sizeof buffer), 27u);
    EXPECT_STREQ(buffer, "/var/log/rkv exceptions.log");
    IniDiagHorizontal();  // an overlong number: any value, but no crash
}

TEST_F(SettingsTest, FileNameRules) {
    SetIniFileName("");
    EXPECT_EQ(std::string(IniFileName()), iniPath);  // empty: unchanged
    SetIniFileName(nullptr);
    EXPECT_EQ(std::string(IniFileName()), iniPath);
    const std::string tooLong(300, 'n');
    // A name of 300 characters is not refused but cut to its first 260, so the program may then
    // look for a different file from the one named.
    SetIniFileName(tooLong.c_str());
    EXPECT_EQ(std::string(IniFileName()), tooLong.substr(0, 260));
}

TEST_F(SettingsTest, DiskSpaceCheckIsOffOnlyForNo) {
    // The check is switched off only when the whole value is "no" in any mix of case, with blanks
    // around it ignored. "N", "0", "FALSE" and "NONE" keep it on, as does the right value in
    // another section.
    const struct {
        const char* file;  // the whole settings file
        bool on;
    } cases[] = {
        {"[RKV]\nDiskSpaceCheck=no\n", false},
        {"[RKV]\nDiskSpaceCheck=No\n", false},
        {"[RKV]\nDiskSpaceCheck=NO\n", false},
        {"[RKV]\nDiskSpaceCheck= nO \n", false},
        {"[RKV]\nDiskSpaceCheck=N\n", true},
        {"[RKV]\nDiskSpaceCheck=0\n", true},
        {"[RKV]\nDiskSpaceCheck=FALSE\n", true},
        {"[RKV]\nDiskSpaceCheck=NONE\n", true},
        {"[RKV]\nDiskSpaceCheck=\n", true},
        {"[RKV]\nOther=NO\n", true},
        {"[Diagnostics]\nDiskSpaceCheck=NO\n", true},
    };
    EXPECT_TRUE(IniDiskSpaceCheck()) << "without a file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file);
        EXPECT_EQ(IniDiskSpaceCheck(), c.on);
    }
}

TEST_F(SettingsTest, InitialWindowSizeComparesNineCharacters) {
    // "NORMAL" has six letters, so nine characters reach past its end and the whole word has to
    // match. "NORMALS" already differs at the seventh place. Case is ignored, and any other value,
    // an empty one included, gives a maximized window.
    const struct {
        const char* value;
        int show;
    } cases[] = {
        {"NORMAL", kShowNormal},      {"normal", kShowNormal},    {"Normal", kShowNormal},
        {"NORMALIZED", kShowMaximized}, {"NORMALS", kShowMaximized}, {"maximized", kShowMaximized},
        {"", kShowMaximized},         {"1", kShowMaximized},
    };
    EXPECT_EQ(IniInitialWinSize(), kShowMaximized) << "without a file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Write(std::string("[RKV]\nInitialWinSize=") + c.value + "\n");
        EXPECT_EQ(IniInitialWinSize(), c.show);
    }
}

TEST_F(SettingsTest, RkvSectionReadersAndTheOneWriter) {
    char buffer[100];
    EXPECT_EQ(IniMasterDictionary(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // An absent key empties the buffer, so the caller does not go on with old contents.
    EXPECT_EQ(IniGetString("HMARGIN", buffer, 20), 0u);  // missing: empty, reads as 0
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(IniGetInt("RKVDEBUG"), 0);
    EXPECT_EQ(IniDiagBermOrder(), 0);

    Write("[RKV]\nMasterDictionary=DICT/Run\nRKVDEBUG=2\nVMARGIN=0.750000\n"
          "[Diagnostics]\nbermOrder=1\n[NMPLOT]\nHMARGIN=9\n");
    EXPECT_EQ(IniMasterDictionary(buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "DICT/Run");  // as written: the run document lower-cases it
    // Five bytes take four characters and the terminator: "DICT/Run" becomes "DICT" and the result
    // is 4.
    EXPECT_EQ(IniMasterDictionary(buffer, 5), 4u);
    EXPECT_STREQ(buffer, "DICT");
    EXPECT_EQ(IniGetInt("RKVDEBUG"), 2);
    // Reading stops at the decimal point, so 0.750000 gives 0. Margins have to be fetched as text,
    // as in the next check.
    EXPECT_EQ(IniGetInt("VMARGIN"), 0);  // "0.75": leading digits
    EXPECT_EQ(IniGetString("VMARGIN", buffer, 20), 8u);
    EXPECT_STREQ(buffer, "0.750000");
    EXPECT_EQ(IniGetString("HMARGIN", buffer, 20), 0u);  // only section "RKV" is read
    EXPECT_EQ(IniDiagBermOrder(), 1);
    // A null key is answered with an empty result or 0 and does not list the section's keys.
    EXPECT_EQ(IniGetString(nullptr, buffer, 20), 0u);
    EXPECT_EQ(IniGetInt(nullptr), 0);

    // The writer puts the key into section "RKV", where the getter now finds it. The HMARGIN=9
    // under "NMPLOT" was not visible to the getter before.
    ASSERT_TRUE(IniWriteString("HMARGIN", "0.500000"));
    EXPECT_EQ(IniGetString("HMARGIN", buffer, 20), 8u);
    EXPECT_STREQ(buffer, "0.500000");
    EXPECT_EQ(IniGetString("VMARGIN", buffer, 20), 8u);  // the other keys stay
    EXPECT_EQ(IniMasterDictionary(buffer, sizeof buffer), 8u);
    EXPECT_FALSE(IniWriteString(nullptr, "1"));  // never the whole section
    // Reading another key again shows that the refused call has left the section in place.
    EXPECT_EQ(IniMasterDictionary(buffer, sizeof buffer), 8u);
}

TEST_F(SettingsTest, WriterCreatesTheFile) {
    // Makes sure that the file checked below really comes from the writer and not from an earlier
    // run.
    ASSERT_FALSE(fs::exists(iniPath));
    ASSERT_TRUE(IniWriteString("VMARGIN", "1.000000"));
    char buffer[20];
    EXPECT_EQ(IniGetString("VMARGIN", buffer, sizeof buffer), 8u);
    // The file now exists but has no DiskSpaceCheck key, and the check stays on, as it does
    // without a file.
    EXPECT_TRUE(IniDiskSpaceCheck());
}

TEST_F(SettingsTest, DrawingKernelReadsTheSameFile) {
    Write("[RKV]\nTGLINK=/opt/tg\n");
    char buffer[128];
    // The reader adds the closing slash: "/opt/tg" has 7 characters and the result counts 8.
    EXPECT_EQ(IniTGLink(buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "/opt/tg/");
    // A name cut to 260 characters names the same file for both readers.
    const fs::path deep = directory / std::string(150, 'd');
    fs::create_directories(deep);
    // The file name alone has 300 characters. The test creates the file under the cut name, so
    // both readers find it only if they shorten the name in the same way.
    std::string longName = (deep / std::string(300, 's')).string();
    const std::string cut = longName.substr(0, 260);
    // The directory and its slash must fit within 260 characters. Otherwise the cut would fall
    // inside the directory part and the name would not lead to a file in it.
    ASSERT_LT(deep.string().size() + 1, 260u);
    std::ofstream(cut) << "[RKV]\nTGLINK=/srv/tg/\nDiskSpaceCheck=no\n";
    SetIniFileName(longName.c_str());
    EXPECT_EQ(std::string(IniFileName()), cut);
    EXPECT_FALSE(IniDiskSpaceCheck());
    // This value already ends in a slash and gets no second one, so the count is again 8.
    EXPECT_EQ(IniTGLink(buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "/srv/tg/");
    // Changing the name takes effect at the next read: the drawing kernel's reader returns to the
    // first file's value.
    SetIniFileName(iniPath.c_str());
    EXPECT_EQ(IniTGLink(buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "/opt/tg/");
}

TEST(ProgramDirectory, IsTheExecutablesDirectoryUnlessSet) {
    // Kept as a copy, because the directory is changed below and the first result is needed for
    // the last comparison.
    const std::string found = GetProgramDirectory();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '/');
    // The directory counts as found correctly if this test program itself, appsvc_tests, lies in
    // it.
    EXPECT_TRUE(fs::exists(fs::path(found) / "appsvc_tests"));
    SetProgramDirectory("/tmp/rkv");
    // The result ends in one slash whether or not the caller gave one, so file names can be
    // appended directly.
    EXPECT_EQ(GetProgramDirectory(), "/tmp/rkv/");
    SetProgramDirectory("/tmp/rkv/");
    EXPECT_EQ(GetProgramDirectory(), "/tmp/rkv/");
    // An empty name takes the setting back, and the executable's own directory applies again, also
    // for tests that run later in this process.
    SetProgramDirectory("");
    EXPECT_EQ(GetProgramDirectory(), found);
}

}  // namespace
