// The exceptions log on real files: emptied with its blank line, five-line entries, cut texts,
// no file without a configured path, and no write through a symbolic link.
#include <calcsnd/calcexception.h>
#include <calcsnd/calcexceptionslog.h>

#include <appsvc/settings.h>

#include <odcore/odobject.h>
#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A receiver as the log sees it: an object whose information text is its name.
class NamedObject : public OdObject {
public:
    explicit NamedObject(std::string objectName) : name(std::move(objectName)) {}
    void GetInfo(OdString* text) const override { *text = OdString(name.c_str()); }

private:
    std::string name;
};

// A settings file of the test's own whose [Diagnostics] ExceptionsFile names logPath.
class ExceptionsLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "calcexlog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        saved = IniFileName();
        iniPath = (directory / "rkv2.ini").string();
        SetIniFileName(iniPath.c_str());
        logPath = directory / "ex.txt";
        Configure(logPath.string());
    }
    void TearDown() override {
        SetIniFileName(saved.c_str());
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    void Configure(const std::string& value) {
        std::ofstream(iniPath) << "[Diagnostics]\nExceptionsFile=" << value << "\n";
    }
    static std::vector<std::string> Lines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string Content(const fs::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path directory;
    std::string saved;
    std::string iniPath;
    fs::path logPath;
};

TEST_F(ExceptionsLogTest, ResetLeavesOneBlankLineAndEntriesFollowIt) {
    std::ofstream(logPath) << "an earlier calculation's entries\n";
    ResetExceptionsLog();
    EXPECT_EQ(Content(logPath), " \n");

    NamedObject first("R1");
    NamedObject second("North receiver");
    FMathErrorRecord record{kMathErrOverflow, "exp", 800.0, 0.0, 0.0};
    LogCalculationException(FMathErrException(record), &first, 3, 1, 2, 4, 9, "Roadway 5 seg 2");
    LogCalculationException(FSysException(11), &second, 0, 0, 0, 0, 1, "");

    const std::vector<std::string> expected = {
        " ",
        "Exception during acoustics calculation",
        "  Receiver: 'R1'",
        "  Exception: exp: overflow range error",
        "  Evaluating segment 3 - 1.2.4 (9) ",
        "     Roadway 5 seg 2",
        "Exception during acoustics calculation",
        "  Receiver: 'North receiver'",
        "  Exception: Segmentation Violation",
        "  Evaluating segment 0 - 0.0.0 (1) ",
        "     ",
    };
    EXPECT_EQ(Lines(logPath), expected);

    // The next calculation starts the log afresh.
    ResetExceptionsLog();
    EXPECT_EQ(Content(logPath), " \n");
}

TEST_F(ExceptionsLogTest, LongNamesAreCut) {
    ResetExceptionsLog();
    NamedObject receiver(std::string(150, 'r'));
    LogCalculationException(FSysException(4), &receiver, 12, 3, 4, 5, 6,
                            std::string(200, 's').c_str());
    const std::vector<std::string> lines = Lines(logPath);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "  Receiver: '" + std::string(99, 'r') + "'");
    // Lines 4 and 5 share 99 characters, the line break included.
    const std::string segmentLine = "  Evaluating segment 12 - 3.4.5 (6) ";
    EXPECT_EQ(lines[4], segmentLine);
    EXPECT_EQ(lines[5], "     " + std::string(99 - segmentLine.size() - 1 - 5, 's'));

    LogCalculationException(FSysException(16), nullptr, 1, 1, 1, 1, 1, nullptr);
    const std::vector<std::string> more = Lines(logPath);
    ASSERT_EQ(more.size(), 11u);
    EXPECT_EQ(more[7], "  Receiver: '<<null OdObject>>'");
    EXPECT_EQ(more[8], "  Exception: Out of Memory:");
}

TEST_F(ExceptionsLogTest, NoPathMeansNoFile) {
    Configure("");
    ResetExceptionsLog();
    LogCalculationException(FSysException(4), nullptr, 1, 1, 1, 1, 1, "s");
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(iniPath));

    // No settings file at all reads the same.
    fs::remove(iniPath);
    ResetExceptionsLog();
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(ExceptionsLogTest, APathLongerThan78CharactersIsNoLog) {
    // 78 characters exactly: the log is written there.
    const std::string base = (directory / "").string();
    const std::string fits = base + std::string(78 - base.size(), 'l');
    Configure(fits);
    ResetExceptionsLog();
    EXPECT_EQ(Content(fits), " \n");
    // One more character: neither that file nor its 78-character cut is touched.
    fs::remove(fits);
    Configure(fits + "x");
    ResetExceptionsLog();
    LogCalculationException(FSysException(4), nullptr, 1, 1, 1, 1, 1, "s");
    EXPECT_FALSE(fs::exists(fits));
    EXPECT_FALSE(fs::exists(fits + "x"));
}

TEST_F(ExceptionsLogTest, TheLogIsCreatedOwnerOnlyAndNeverThroughALink) {
    ResetExceptionsLog();
    struct stat info {};
    ASSERT_EQ(::stat(logPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link planted where the log should be: the file it names is left as it was.
    const fs::path victim = directory / "victim.txt";
    std::ofstream(victim) << "keep me\n";
    const fs::path link = directory / "link.txt";
    fs::create_symlink(victim, link);
    Configure(link.string());
    ResetExceptionsLog();
    LogCalculationException(FSysException(4), nullptr, 1, 1, 1, 1, 1, "s");
    EXPECT_EQ(Content(victim), "keep me\n");

    // A directory in its place: nothing is written and nothing fails.
    Configure(directory.string());
    ResetExceptionsLog();
    LogCalculationException(FSysException(4), nullptr, 1, 1, 1, 1, 1, "s");
    EXPECT_TRUE(fs::is_directory(directory));
}

}  // namespace
