// The maintenance program run as a process on a small database of the test's directory: what it
// says for a missing or damaged database, a check's report, progress lines of a reorganisation.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odbase.h>
#include <odcore/odobject.h>

#include "../schema/storeddicttest.h"
#include "filesnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRunBoundMs = 60000;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

}  // namespace

class MaintToolTest : public StoredDictTest {
protected:
    void SetUp() override {
        StoredDictTest::SetUp();
        config = Write("tool.cfg", "createAllIndexes = 0\ndefaultDatabasePath = " +
                                        Path("dbs") + "\n");
    }

    // Runs odmaint with the test's configuration; bounded, killed when it does not end.
    ToolRun Run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-c", config};
        all.insert(all.end(), args.begin(), args.end());
        return RunPlain(all);
    }
    // Runs odmaint with exactly these arguments.
    ToolRun RunPlain(const std::vector<std::string>& args) {
        const std::string tool = ODCORE_ODMAINT;
        std::vector<std::string> all = {tool};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outPath = Path("tool.out"), errPath = Path("tool.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ToolRun result;
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return result;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        bool ended = true;
        if (pidfd >= 0) {
            pollfd wait{pidfd, POLLIN, 0};
            ended = poll(&wait, 1, kRunBoundMs) == 1;
            close(pidfd);
        }
        if (!ended) kill(pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(ended);
        if (ended && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        result.out = Read(outPath);
        result.err = Read(errPath);
        return result;
    }

    // A database made the way the system makes one: by a stored dictionary, which the
    // database names and the tool opens by that name. count walls are stored in it.
    void MakeWalls(int count) {
        OdClassDict* dict = DictWithWallAndGate();
        ASSERT_EQ(dict->CreateDatabase(OdString("walls"), OdCREATE_LOCAL, nullptr), 0);
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Open(OdString("walls"), 0, dict, 0), 0);
        for (int i = 0; i < count; ++i) {
            OdObject* wall = OdObject::Make(&base, OdString("Wall"));
            ASSERT_NE(wall, nullptr);
            ASSERT_EQ(wall->Store(), 0);
            wall->Forget();
        }
        ASSERT_EQ(base.Close(), 0);
        ASSERT_EQ(dict->Close(), 0);
    }
    std::string DataFile() { return Path("dbs") + "/walls/objects.dat"; }
    // The percentages of plain progress lines ("N%"); false for any other line.
    static bool Percentages(const std::string& text, std::vector<int>& values) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            if (end == std::string::npos) return false;
            const std::string line = text.substr(start, end - start);
            if (line.size() < 2 || line.back() != '%') return false;
            values.push_back(std::stoi(line.substr(0, line.size() - 1)));
            start = end + 1;
        }
        return true;
    }

    std::string config;
};

TEST_F(MaintToolTest, MissingDatabaseGivesOneLineWithCodeAndText) {
    const ToolRun run = Run({"check", "absent"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "odmaint check: database absent: -2031 the database was not found\n");
}

TEST_F(MaintToolTest, WithoutArgumentsTheUsageIsShown) {
    const ToolRun run = RunPlain({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: odmaint"), std::string::npos);
    EXPECT_NE(run.err.find("--password-file FILE"), std::string::npos);
}

TEST_F(MaintToolTest, ChecksAndReorganisesADatabaseOfAStoredDictionary) {
    constexpr int kWalls = 400;
    MakeWalls(kWalls);
    const struct {
        const char* command;
        std::vector<std::string> lines;
    } cases[] = {
        {"check", {"type legend :", "Number of total Objects : " + std::to_string(kWalls),
                   "total number of conflicts         : 0"}},
        {"reorg", {"starting phase : 1 of 2", "starting phase : 2 of 2",
                   "Number of refreshed Objects : " + std::to_string(kWalls)}},
        {"reindex", {"starting phase : 1 of 1", "Number of refreshed Objects : " + std::to_string(kWalls)}},
        {"check", {"Number of total Objects : " + std::to_string(kWalls)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run = Run({c.command, "walls"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("odmaint ") + c.command + ": database walls: done (0)"),
                  std::string::npos);
        // Not on a terminal: one plain percentage a line, never beyond 100, ending at 100.
        std::vector<int> percent;
        ASSERT_TRUE(Percentages(run.err, percent)) << run.err;
        ASSERT_FALSE(percent.empty());
        EXPECT_EQ(percent.back(), 100);
        for (int value : percent) {
            EXPECT_GE(value, 0);
            EXPECT_LE(value, 100);
        }
    }
}

TEST_F(MaintToolTest, ADamagedRootRecordIsNamedWithTheCheckToRun) {
    MakeWalls(3);
    ASSERT_TRUE(FlipRootRecordChecksum(DataFile()));
    const struct {
        const char* command;
        const char* advice;
    } cases[] = {
        {"fileinfo", "run \"odmaint check walls\" to examine it"},
        {"defragment", "run \"odmaint check walls\" to examine it"},
        {"check", "run \"odmaint reorg walls\" to rebuild it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun damaged = Run({c.command, "walls"});
        EXPECT_EQ(damaged.exitCode, 1);
        EXPECT_EQ(damaged.err, std::string("odmaint ") + c.command +
                                   ": database walls: -2602 database header has an invalid "
                                   "check sum; " + c.advice + "\n");
    }
    // The advice holds: a reorganisation rewrites the header and the check reads it again.
    EXPECT_EQ(Run({"reorg", "walls"}).exitCode, 0);
    const ToolRun checked = Run({"check", "walls"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_NE(checked.out.find("Number of total Objects : 3\n"), std::string::npos);
}

TEST_F(MaintToolTest, ACopyOntoItselfIsRefusedWhateverTheSpelling) {
    MakeWalls(20);
    std::filesystem::create_directory_symlink(Path("dbs") + "/walls", Path("dbs") + "/alias");
    const auto before = FileSnapshot(Path("dbs") + "/walls");
    for (const std::string& destination :
         {std::string("walls"), Path("dbs") + "/./walls", std::string("alias")}) {
        SCOPED_TRACE(destination);
        const ToolRun run = Run({"copy", "walls", destination});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "odmaint copy: database walls: -2217 the destination database is the "
                           "source database: \"walls\" and \"" + destination +
                           "\" are the same files, nothing was written\n");
        EXPECT_EQ(FileSnapshot(Path("dbs") + "/walls"), before);
    }
    const ToolRun checked = Run({"check", "walls"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_NE(checked.out.find("Number of total Objects : 20\n"), std::string::npos);
    // A real copy beside it still works and leaves no staging file behind.
    const ToolRun copied = Run({"copy", "walls", "twin"});
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    for (const auto& entry : std::filesystem::directory_iterator(Path("dbs") + "/twin"))
        EXPECT_EQ(entry.path().filename().string().find(".copying"), std::string::npos);
}

namespace {

// Overwrites count bytes at offset with random bytes of a fixed seed.
void Scramble(const std::string& file, std::uintmax_t offset, size_t count) {
    std::mt19937 random(4711);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Damage the check must find: overwritten clusters and a cut data file (records the extent still
// names), a damaged index. The check fails with the counts named; reindex and reorganisation of
// a damaged data file fail too and name every object they lost, and the database they leave
// holds every object that could be read.
TEST_F(MaintToolTest, DamageIsCountedAndFailsTheCheckTheReindexAndTheReorganisation) {
    constexpr int kWalls = 2000;
    MakeWalls(kWalls);
    const std::string dir = Path("dbs") + "/walls";
    const std::string pristine = Path("pristine");
    std::filesystem::copy(dir, pristine, std::filesystem::copy_options::recursive);
    const std::string index = dir + "/objects.idx";
    const auto dataSize = std::filesystem::file_size(DataFile());
    auto restore = [&] {
        std::filesystem::remove_all(dir);
        std::filesystem::copy(pristine, dir, std::filesystem::copy_options::recursive);
    };

    const ToolRun sound = Run({"check", "walls"});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_NE(sound.out.find("Number of damages found : 0\n"), std::string::npos) << sound.out;
    EXPECT_NE(sound.out.find("Number of entries in AllSet : 2000\n"), std::string::npos);

    const struct {
        const char* what;
        std::function<void()> damage;
        bool dataLost;
    } cases[] = {
        {"4 KB of random bytes inside the data file",
         [&] { Scramble(DataFile(), dataSize / 2, 4096); }, true},
        {"the data file cut to half", [&] { std::filesystem::resize_file(DataFile(), dataSize / 2); },
         true},
        {"random bytes inside the index file",
         [&] { Scramble(index, std::filesystem::file_size(index) / 2, 2048); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        c.damage();
        const ToolRun checked = Run({"check", "walls"});
        EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
        EXPECT_EQ(checked.out.find("Number of damages found : 0\n"), std::string::npos);
        EXPECT_EQ(checked.out.find("done (0)"), std::string::npos);
        if (!c.dataLost) continue;
        EXPECT_NE(checked.err.find("-2057"), std::string::npos) << checked.err;
        EXPECT_NE(checked.out.find("Number of damages found : "), std::string::npos);

        for (const char* command : {"reindex", "reorg"}) {
            SCOPED_TRACE(command);
            restore();
            c.damage();
            const ToolRun rebuilt = Run({command, "walls"});
            EXPECT_EQ(rebuilt.exitCode, 1) << rebuilt.out << rebuilt.err;
            EXPECT_EQ(rebuilt.out.find("done (0)"), std::string::npos);
            EXPECT_NE(rebuilt.err.find("-2058"), std::string::npos) << rebuilt.err;
            EXPECT_NE(rebuilt.out.find("could not be carried over"), std::string::npos);
            const size_t at = rebuilt.out.find("Number of lost Objects : ");
            ASSERT_NE(at, std::string::npos) << rebuilt.out;
            const int lost = std::stoi(rebuilt.out.substr(at + 25));
            EXPECT_GT(lost, 0);
            // What was kept opens and checks sound: every object that could be read.
            const ToolRun after = Run({"check", "walls"});
            EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
            EXPECT_NE(after.out.find("Number of entries in AllSet : " +
                                     std::to_string(kWalls - lost) + "\n"),
                      std::string::npos)
                << after.out;
        }
    }
}

// An index file emptied to 0 bytes stands for a missing one: the check names it, a reindex
// makes it again, and every object is there afterwards.
TEST_F(MaintToolTest, AnEmptyIndexFileIsNamedAndRebuiltByTheReindex) {
    MakeWalls(50);
    std::filesystem::resize_file(Path("dbs") + "/walls/objects.idx", 0);
    const ToolRun checked = Run({"check", "walls"});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(checked.err, "odmaint check: database walls: -2039 database is inconsistent, please "
                           "reorg; the index file (objects.idx) is missing or empty: run "
                           "\"odmaint reindex walls\" to rebuild it\n");
    const ToolRun rebuilt = Run({"reindex", "walls"});
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.out << rebuilt.err;
    const ToolRun after = Run({"check", "walls"});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.out.find("Number of total Objects : 50\n"), std::string::npos);
    EXPECT_NE(after.out.find("Number of entries in AllSet : 50\n"), std::string::npos);
}

// "No access to database" names its cause and the file: another process holding the data file,
// missing write permission (not testable as root, who has every permission), an empty data file.
TEST_F(MaintToolTest, NoAccessNamesItsCauseAndTheFile) {
    MakeWalls(5);
    const std::string data = DataFile();
    std::ifstream in(data, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const struct {
        const char* name;
        std::function<int()> damage;  // returns a descriptor to close afterwards, or -1
        std::string cause;
        bool needsNonRoot;
    } cases[] = {
        {"held by another process",
         [&] {
             const int fd = ::open(data.c_str(), O_RDWR | O_CLOEXEC);
             struct flock lock {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
             return fd;
         },
         "another process has the database open (\"" + data + "\" is locked)", false},
        {"without write permission",
         [&] {
             ::chmod(data.c_str(), 0444);
             return -1;
         },
         "no write permission on \"" + data + "\"", true},
        {"emptied",
         [&] {
             std::filesystem::resize_file(data, 0);
             return -1;
         },
         "\"" + data + "\" is empty", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;
        const int held = c.damage();
        const ToolRun run = Run({"check", "walls"});
        if (held >= 0) ::close(held);
        ::chmod(data.c_str(), 0600);
        std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("odmaint check: database walls: -2032 ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(Run({"check", "walls"}).exitCode, 0) << "the database is whole again";
}

// Every wrong form of the arguments is one line naming what is wrong, and exit code 2; nothing
// of the kernel runs.
TEST_F(MaintToolTest, WrongArgumentsAreRefusedWithOneLineNamingThem) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"check"}, "odmaint: check: no database given\n"},
        {{"frobnicate", "runs"}, "odmaint: unknown command \"frobnicate\"\n"},
        {{"check", "runs", "xyz"}, "odmaint: check: \"xyz\" is no valid set of flags (see usage)\n"},
        {{"check", "runs", "0x2"}, "odmaint: check: \"0x2\" is no valid set of flags (see usage)\n"},
        {{"defragment", "runs", "99"}, "odmaint: defragment: \"99\" is no valid mode (see usage)\n"},
        {{"defragment", "runs", "-1"}, "odmaint: defragment: \"-1\" is no valid mode (see usage)\n"},
        {{"reorg", "runs", "extra"}, "odmaint: reorg: unexpected argument \"extra\"\n"},
        {{"copy", "runs"}, "odmaint: copy: missing argument\n"},
        {{"copy", "runs", "a", "b"}, "odmaint: copy: unexpected argument \"b\"\n"},
        {{"convert", "runs", "oldest"}, "odmaint: convert: unexpected argument \"oldest\"\n"},
        {{"--verbose", "check", "runs"}, "odmaint: unknown option \"--verbose\"\n"},
        {{"--password-file"}, "odmaint: option --password-file needs a file name\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
    }
    // A configuration file that does not exist is refused, not passed over.
    const ToolRun missing = RunPlain({"-c", Path("absent.cfg"), "check", "walls"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "odmaint: configuration file \"" + Path("absent.cfg") +
                               "\" cannot be read\n");
}

// A database that keeps users, its administrator's password 300 characters long: odmaint
// without a terminal logs in from a password file only its owner can read, says plainly when a
// log-in needs a terminal or that file, and refuses a file others can read.
TEST_F(MaintToolTest, ThePasswordFileLogsInALongPasswordWithoutATerminal) {
    MakeWalls(5);
    const std::string password(300, 'k');
    {
        // The database opens its stored dictionary by the name it records.
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Open(OdString("walls"), 0, nullptr, 0), 0);
        ASSERT_EQ(base.EnableAuthorization(OdString(password.c_str()), 0, 0, 0), 0);
        ASSERT_EQ(base.Close(), 0);
    }
    const ToolRun noTerminal = Run({"check", "walls"});
    EXPECT_EQ(noTerminal.exitCode, 1);
    EXPECT_NE(noTerminal.err.find("the database asks for a log-in, which needs a terminal or "
                                  "--password-file FILE\n"),
              std::string::npos)
        << noTerminal.err;

    const std::string file = Write("admin.pw", "ODAXADM\n" + password + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    const ToolRun checked = Run({"--password-file", file, "check", "walls"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("Number of total Objects : "), std::string::npos);

    const std::string wrong = Write("wrong.pw", "ODAXADM\n" + password.substr(0, 299) + "\n");
    std::filesystem::permissions(wrong, std::filesystem::perms::owner_read);
    EXPECT_EQ(Run({"--password-file", wrong, "check", "walls"}).exitCode, 1);

    std::filesystem::permissions(file, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    const ToolRun open = Run({"--password-file", file, "check", "walls"});
    EXPECT_EQ(open.exitCode, 2);
    EXPECT_EQ(open.err, "odmaint: password file \"" + file +
                            "\" can be read by others; allow its owner only (chmod 600)\n");
}
