// The settings file getters and the program directory.
#include <appsvc/settings.h>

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
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("appsvc_settings_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory);
        saved = IniFileName();
        iniPath = (directory / "rkv2.ini").string();
        SetIniFileName(iniPath.c_str());
    }
    void TearDown() override {
        SetIniFileName(saved.c_str());
        fs::remove_all(directory);
    }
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
    const int expected[] = {1, 7, 2, -1, 0};
    for (std::size_t i = 0; i < std::size(getters); ++i)
        EXPECT_EQ(getters[i].read(), expected[i]) << getters[i].key;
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
    EXPECT_EQ(IniExceptionsFile(buffer, sizeof buffer), 78u);
    EXPECT_EQ(std::string(buffer), longPath.substr(0, 78));
    EXPECT_EQ(IniNMPlotExecutable(buffer, sizeof buffer), 18u);
    EXPECT_STREQ(buffer, "/opt/nmplot/nmplot");
    EXPECT_EQ(IniNMPlotExecutable(nullptr, 10), 0u);
    EXPECT_EQ(IniNMPlotExecutable(buffer, 0), 0u);
}

TEST_F(SettingsTest, DamagedFileGivesWhatItCanAndNothingElse) {
    // Written elsewhere: CR LF line ends, junk and binary bytes, a line far longer than any buffer,
    // a key without '=', upper-case names, a quoted value, a second section of the same name.
    std::string text = "\xEF\xBB\xBFjunk before any section\r\n";
    text += "[diagnostics]\r\n";
    text += "garbage line\r\n";
    text += std::string("bin\0ary=\x01\x02", 10) + "\r\n";
    text += "VERTICAL = 3 \r\n";
    text += "emission\r\n";
    text += "ExceptionsFile=\"/var/log/rkv exceptions.log\"\r\n";
    text += "horizontal=" + std::string(100000, '9') + "\r\n";
    text += "[Diagnostics]\r\nparallel=4\r\n";
    Write(text);
    EXPECT_EQ(IniDiagVertical(), 3);
    EXPECT_EQ(IniDiagEmission(), 0);
    EXPECT_EQ(IniDiagParallel(), 0);  // the first section of a name counts
    char buffer[79];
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
    SetIniFileName(tooLong.c_str());
    EXPECT_EQ(std::string(IniFileName()), tooLong.substr(0, 260));
}

TEST(ProgramDirectory, IsTheExecutablesDirectoryUnlessSet) {
    const std::string found = GetProgramDirectory();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '/');
    EXPECT_TRUE(fs::exists(fs::path(found) / "appsvc_tests"));
    SetProgramDirectory("/tmp/rkv");
    EXPECT_EQ(GetProgramDirectory(), "/tmp/rkv/");
    SetProgramDirectory("/tmp/rkv/");
    EXPECT_EQ(GetProgramDirectory(), "/tmp/rkv/");
    SetProgramDirectory("");
    EXPECT_EQ(GetProgramDirectory(), found);
}

}  // namespace
