// The database lock file: names, format, conflict rules, registration across processes.
#include <odcore/odlockfile.h>

#include "test_datafile_util.h"
#include "testutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::string S(const OdString& s) { return s.StrGet(); }

// The host name as the library reports it, which the tests compare with the entries or write into
// lock files so that they count as local.
std::string HostName() {
    char buffer[256] = "";
    OdGetHostname(buffer, sizeof buffer);
    return buffer;
}

class LockFileTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The data file has to exist, as registering for a missing one fails with -2031. Its
        // extension .dat decides the name of the lock file.
        data = Write("objects.dat", "data");
        lock = Path("objects._at");
    }
    // Builds the request that is used both to register and to unregister. Every request names the
    // same data file, so the tests vary the logical name and the mode.
    OdLockFileOpen Open(const char* logical, int16_t mode) const {
        OdLockFileOpen o;
        o.dataFile = OdString(data.c_str());
        o.logicalName = OdString(logical);
        o.physicalName = OdString(dir.string().c_str());
        o.openMode = mode;
        return o;
    }
    // Gives the number of entries, or the negative result code when the file cannot be read, so
    // one comparison covers both.
    int Count() const {
        OdLockFileInfo* info = nullptr;
        const int r = GetDatabaseLockFileInfo(OdString(data.c_str()), info);
        const int n = r == 0 ? info->Count() : r;
        delete info;
        return n;
    }
    std::string data, lock;
};

}  // namespace

// The underscore replaces the first letter of the extension, .dat to ._at; a name without one gets
// ._lf. Dots in directory names do not count, and a backslash ends a directory just as a slash
// does.
TEST(LockFileNames, ExtensionRules) {
    struct Case {
        const char* data;
        const char* lock;
    } cases[] = {
        {"/db/objects.dat", "/db/objects._at"},
        {"/db.x/data", "/db.x/data._lf"},
        {"mydb", "mydb._lf"},
        {"/a\\b.c\\data", "/a\\b.c\\data._lf"},
    };
    for (const Case& c : cases) EXPECT_EQ(S(LockFilePath(OdString(c.data))), c.lock) << c.data;
    OdString base, ext;
    EXPECT_EQ(LockFileName(OdString("/db/objects.dat"), base, ext), 0);
    EXPECT_EQ(S(base), "/db/objects");
    EXPECT_EQ(S(ext), "_at");
}

TEST(LockFileText, ReadingRules) {
    struct Case {
        const char* text;
        int result;
        // The entries read before the text ended or an error was found, so a failing row can still
        // expect some.
        int entries;
    } cases[] = {
        {"# database lock file\n0xFADE\n# n\n0\n# end\n", 0, 0},
        {"# a\n# b\n# c\n0x1fade\n1\n# names\nl,p,1\n# np\n1\n# p\nnone,h,,,\n", 0, 1},
        {"0x1234\n0\n", -2703, 0},
        {"", -2702, 0},
        {"0xfade\n2\nl,p,1\n0\n", -2702, 1},  // truncated: the second entry is missing
        {"0xfade\n99999999\n", -2702, 0},
        // A longer earlier text after the end line is ignored.
        {"0xfade\n1\na,p,1\n0\n# end of database lock file\nold,p,1\n0\n", 0, 1},
        // Blanks and tabs around fields separate too.
        {"0xfade\n1\n a , p\t,  0x11 \n0\n", 0, 1},
    };
    // The parser hands out an object for failing texts too, which the caller has to delete. A
    // wrong number in the first line gives -2703; missing lines give -2702, also when a huge count
    // is followed by no entry.
    for (const Case& c : cases) {
        OdLockFileInfo* info = nullptr;
        EXPECT_EQ(ParseLockFileText(c.text, info), c.result) << c.text;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Count(), c.entries) << c.text;
        delete info;
    }
    OdLockFileInfo* info = nullptr;
    ASSERT_EQ(ParseLockFileText("0xfade\n1\n a , p\t,  0x11 \n0\n", info), 0);
    EXPECT_EQ(S(info->First()->logicalName), "a");
    EXPECT_EQ(S(info->First()->physicalName), "p");
    EXPECT_EQ(info->First()->openMode, 0x11);
    delete info;
}

TEST(LockFileText, FormatAndEscapedNamesRoundTrip) {
    OdLockFileInfo info;
    auto* app = new OdLF_Apps();
    // The name contains a blank, a comma, a tab and a hash, which the format itself uses as
    // separators and comment sign. Written unescaped, they would split the line on reading.
    app->logicalName = OdString("my db,1\twith#hash %");
    app->physicalName = OdString("/data/run 1");
    app->openMode = 0x11;
    auto* ep = new OdLF_Protocol();
    ep->protocol = OdString("none");
    ep->host = OdString("host");
    ep->extra1 = OdString("42");
    app->protocols.Append(ep);
    info.Append(app);
    const std::string text = FormatLockFileText(info);
    // A search backwards from position 0 can match at the start only, so this checks the beginning
    // of the text.
    EXPECT_EQ(text.rfind("# database lock file\n0xfade\n# number of apps\n1\n# names and openmode\n", 0), 0u)
        << text;
    // The protocol line has its commas even where the last fields are empty, so the number of
    // fields stays the same.
    EXPECT_NE(text.find("# number of protocols\n1\n# protocol\nnone,host,42,,\n# end of database lock file\n"),
              std::string::npos)
        << text;

    OdLockFileInfo* back = nullptr;
    ASSERT_EQ(ParseLockFileText(text, back), 0);
    ASSERT_EQ(back->Count(), 1);
    EXPECT_EQ(S(back->First()->logicalName), "my db,1\twith#hash %");
    EXPECT_EQ(S(back->First()->physicalName), "/data/run 1");
    EXPECT_EQ(back->First()->openMode, 0x11);
    EXPECT_EQ(S(back->First()->FirstProtocol()->extra1), "42");
    delete back;
}

TEST(LockFileRules, ConflictTable) {
    // A requested mode, the modes already recorded, and whether the request is refused. 0x01 goes
    // with any number of 0x01 but not with 0x11. 0x11 and 0x14 go together in either order, while
    // a second 0x14 is refused. With nothing recorded, nothing is refused.
    struct Case {
        int16_t mode;
        std::vector<int16_t> existing;
        int refused;
    } cases[] = {
        {0x04, {}, 0},      {0x04, {0x01}, 1},       {0x00, {0x01}, 1},       {0x02, {0x11}, 1},
        {0x01, {0x01}, 0},  {0x01, {0x11}, 1},       {0x11, {0x14}, 0},       {0x11, {0x01}, 1},
        {0x14, {0x11}, 0},  {0x14, {0x14}, 1},       {0x01, {0x01, 0x01}, 0}, {0x14, {}, 0},
    };
    for (const Case& c : cases) {
        // Only the mode is filled in, as the decision is expected to depend on nothing else.
        OdLockFileInfo entries;
        for (int16_t m : c.existing) {
            auto* a = new OdLF_Apps();
            a->openMode = m;
            entries.Append(a);
        }
        EXPECT_EQ(OdLockFileRefuses(c.mode, entries), c.refused) << std::hex << c.mode;
    }
}

TEST_F(LockFileTest, RegisterUnregisterAndInformation) {
    EXPECT_EQ(LockFileExists(OdString(data.c_str())), 0);
    // A missing lock file has a code of its own, apart from an empty or a foreign one.
    EXPECT_EQ(Count(), -2704);
    ASSERT_EQ(OdLockFileRegister(Open("a b,c", 0x01)), 0);
    EXPECT_EQ(LockFileExists(OdString(data.c_str())), 1);
    // Other users of the machine must not be able to read who has the database open.
    EXPECT_EQ(std::filesystem::status(lock).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    ASSERT_EQ(OdLockFileRegister(Open("other", 0x01)), 0);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(OdLockFileRegister(Open("writer", 0x00)), -2701);
    EXPECT_EQ(OdLockFileRegister(Open("excl", 0x04)), -2701);
    // The refused requests have left no entry behind.
    EXPECT_EQ(Count(), 2);

    OdLockFileInfo* info = nullptr;
    ASSERT_EQ(GetDatabaseLockFileInfo(OdString(data.c_str()), info), 0);
    // Each entry carries the host and the process id. The tests of ended processes below depend on
    // this pair.
    const OdLF_Protocol* ep = info->First()->FirstProtocol();
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(S(ep->protocol), "none");
    EXPECT_EQ(S(ep->host), HostName());
    EXPECT_EQ(S(ep->extra1), std::to_string(getpid()));
    delete info;

    // The escaped name is removed; the other entry stays and the file is rewritten shorter.
    ASSERT_EQ(OdLockFileUnregister(Open("a b,c", 0x01)), 0);
    EXPECT_EQ(Count(), 1);
    // Removing a name that is not recorded counts as success and changes nothing.
    EXPECT_EQ(OdLockFileUnregister(Open("unknown", 0x01)), 0);
    EXPECT_EQ(Count(), 1);
    // With the last entry the file itself goes; removing once more afterwards still succeeds.
    ASSERT_EQ(OdLockFileUnregister(Open("other", 0x01)), 0);
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_EQ(OdLockFileUnregister(Open("other", 0x01)), 0);

    const OdLockFileOpen noData = [&] {
        OdLockFileOpen o = Open("x", 1);
        o.dataFile = OdString(Path("none.dat").c_str());
        return o;
    }();
    EXPECT_EQ(OdLockFileRegister(noData), -2031);
    EXPECT_EQ(OdLockFileUnregister(noData), -2031);
    EXPECT_EQ(DeleteLockFile(noData.dataFile), -2031);
}

TEST_F(LockFileTest, BadFilesAreReportedAndKept) {
    Write("objects._at", "0x1234\n0\n");
    EXPECT_EQ(Count(), -2703);
    // The file cannot be read as a lock file. A reader gets that code, a writer gets the code of a
    // conflict, and in neither case is the file overwritten.
    EXPECT_EQ(OdLockFileRegister(Open("r", 0x01)), -2703);
    EXPECT_EQ(OdLockFileRegister(Open("w", 0x00)), -2701);
    EXPECT_EQ(OdLockFileUnregister(Open("r", 0x01)), -2703);
    EXPECT_EQ(Read(lock), "0x1234\n0\n");
    Write("objects._at", "");
    EXPECT_EQ(Count(), -2702);
    // An explicit delete does not depend on the content: the file goes although it cannot be read.
    EXPECT_EQ(DeleteLockFile(OdString(data.c_str())), 0);
    EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(LockFileTest, EntryOfAnEndedProcessIsRecognised) {
    // Once the child has been waited for, its id belongs to a process that has ended.
    Child gone([](int, int) { return 0; });
    const pid_t dead = gone.pid;
    ASSERT_EQ(gone.Wait(), 0);
    const std::string host = HostName();
    // Two entries with the same ended process id but different hosts. Only the one of this machine
    // can be checked against the running processes.
    Write("objects._at", "# database lock file\n0xfade\n# number of apps\n2\n# names and openmode\n"
                         "stale,p,1\n# number of protocols\n1\n# protocol\nnone," + host + "," +
                             std::to_string(dead) + ",,\n# names and openmode\n"
                         "remote,p,1\n# number of protocols\n1\n# protocol\nnone,otherhost," +
                             std::to_string(dead) + ",,\n# end of database lock file\n");
    // The other machine's entry cannot be judged: it still refuses a writer.
    EXPECT_EQ(OdLockFileRegister(Open("w", 0x00)), -2701);
    ASSERT_EQ(OdLockFileRegister(Open("r", 0x01)), 0);
    EXPECT_EQ(Count(), 2);  // the stale entry was dropped, the new one added
    // What is left is the entry of the other machine, which nobody here may drop.
    ASSERT_EQ(OdLockFileUnregister(Open("r", 0x01)), 0);
    EXPECT_EQ(Count(), 1);
}

TEST_F(LockFileTest, ConcurrentRegistrationsLoseNoEntry) {
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop goes on while the thread runs; each thread
    // thus registers a name of its own.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const std::string name = "t" + std::to_string(i);
            const int r = OdLockFileRegister(Open(name.c_str(), 0x01));
            if (r == 0) ++succeeded;
            else EXPECT_EQ(r, -2702);
        });
    // All threads must be done before the counter and the file are read.
    for (std::thread& t : threads) t.join();
    // Each waits for the one in progress: all get in.
    EXPECT_EQ(succeeded.load(), 8);
    // Equal numbers show that no registration overwrote another's entry while rewriting the file.
    EXPECT_EQ(Count(), succeeded.load());
}

// Several processes opening and closing read-only in a loop: every registration and removal
// waits its turn, none fails, and afterwards no entry is left and a writer gets in.
TEST_F(LockFileTest, ProcessesOpeningAndClosingLeaveNoEntry) {
    constexpr int kProcesses = 4;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<Child>> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(std::make_unique<Child>([this, p](int, int) {
            const std::string name = "reader" + std::to_string(p);
            // Failures are counted and not asserted, because the parent only learns the exit
            // status of the child.
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                if (OdLockFileRegister(Open(name.c_str(), 0x01)) != 0) ++failures;
                if (OdLockFileUnregister(Open(name.c_str(), 0x01)) != 0) ++failures;
            }
            // Up to 2 * 100 failures are possible. An exit status keeps 8 bits only, so a limit
            // makes sure that no count can wrap round to 0 and look like success, even with more
            // rounds.
            return failures > 100 ? 100 : failures;
        }));
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(lock));
    // Any reader entry left behind would refuse this writer.
    EXPECT_EQ(OdLockFileRegister(Open("writer", 0x00)), 0);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(OdLockFileUnregister(Open("writer", 0x00)), 0);
}

// A lock file left empty or cut short by a process that ended while creating or writing it
// records no live holder: it blocks no open, and the next registration rewrites it whole.
TEST_F(LockFileTest, EmptyOrTruncatedFileBlocksNoOpen) {
    // The text announces two entries but ends after the first. That one is complete and has mode
    // 1, which would refuse a writer if it counted.
    const std::string oneEntry =
        "# database lock file\n0xfade\n# number of apps\n2\n# names and openmode\nreader,p,1\n"
        "# number of protocols\n0\n";
    for (const std::string& left : {std::string(), std::string("# database lock file\n"),
                                     std::string("# database lock file\n0xfade\n"), oneEntry}) {
        SCOPED_TRACE(left);
        Write("objects._at", left);
        ASSERT_EQ(OdLockFileRegister(Open("writer", 0x00)), 0);
        // Only the writer is recorded: the reader from the cut text was not carried over.
        EXPECT_EQ(Count(), 1);
        ASSERT_EQ(OdLockFileUnregister(Open("writer", 0x00)), 0);
        EXPECT_FALSE(std::filesystem::exists(lock));
    }
}

namespace {

// A lock file with one open of a process on a host; an empty process id stands for a database
// server's endpoint.
std::string OneEntry(const std::string& host, const std::string& pid) {
    // The entry has mode 0 and one protocol, so the host and the process id alone decide how it is
    // judged.
    return "# database lock file\n0xfade\n# number of apps\n1\n# names and openmode\nrun,p,0\n"
           "# number of protocols\n1\n# protocol\nnone," + host + "," + pid +
           ",,\n# end of database lock file\n";
}

// The id of a process that has ended.
pid_t EndedProcess() {
    Child gone([](int, int) { return 0; });
    const pid_t dead = gone.pid;
    // Waits before handing out the id, so that the process is certainly gone when the caller uses
    // it.
    gone.Wait();
    return dead;
}

}  // namespace

TEST_F(LockFileTest, RemovalClearsOnlyWhatEndedProcessesLeftBehind) {
    const std::string dead = std::to_string(EndedProcess());
    const std::string mine = std::to_string(::getpid());
    // The text of the lock file, the expected result, and whether the file is gone afterwards.
    // Success does not depend on an entry: an empty file is removed too, while a file with a wrong
    // number is kept and reported with -2703.
    struct Case {
        const char* what;
        std::string text;
        int result;
        bool removed;
    };
    const Case cases[] = {
        {"an ended process of this machine", OneEntry(HostName(), dead), 0, true},
        {"a process of this machine that runs", OneEntry(HostName(), mine), -2701, false},
        {"a process of another machine", OneEntry("otherhost", dead), -2701, false},
        {"a database server's endpoint", OneEntry(HostName(), ""), -2701, false},
        {"a file left empty", "", 0, true},
        {"a file that is no lock file", "# database lock file\n0x1234\n", -2703, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("objects._at", c.text);
        EXPECT_EQ(OdRemoveLockFileOfEndedHolders(OdString(data.c_str())), c.result);
        EXPECT_EQ(std::filesystem::exists(lock), !c.removed);
        if (!c.removed) {
            // A refusal must leave the text exactly as it was.
            EXPECT_EQ(Read(lock), c.text);  // nothing lost
        }
    }
    std::filesystem::remove(lock);
    // With no lock file there is nothing to clear, which counts as success; a missing data file is
    // still an error.
    EXPECT_EQ(OdRemoveLockFileOfEndedHolders(OdString(data.c_str())), 0);  // none there
    EXPECT_EQ(OdRemoveLockFileOfEndedHolders(OdString(Path("none.dat").c_str())), -2031);
    // This process's own open is a live holder.
    ASSERT_EQ(OdLockFileRegister(Open("reader", 0x01)), 0);
    EXPECT_EQ(OdRemoveLockFileOfEndedHolders(OdString(data.c_str())), -2701);
    EXPECT_EQ(Count(), 1);
}

// Another process holds the database: its entry, or its open of the data file, keeps the lock
// file; once the process has ended (without unregistering), the file is cleared.
TEST_F(LockFileTest, TheLockFileOfALiveProcessIsNeverRemoved) {
    struct Case {
        const char* what;
        bool registers;  // records itself in the lock file
        bool holdsData;  // keeps the data file open with its open-file-description lock
    };
    const Case cases[] = {{"recorded in the lock file", true, false},
                          {"holding the data file open", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded process has ended, so by its text alone the lock file could be cleared.
        // What must prevent it in this case is the holder's lock on the data file.
        if (!c.registers) Write("objects._at", OneEntry(HostName(), std::to_string(EndedProcess())));
        // Returns 1 or 2 if it cannot take hold. It reports 'h' once it has, so the parent does
        // not check too early.
        Child holder([&](int up, int down) {
            if (c.registers && OdLockFileRegister(Open("holder", 0x00)) != 0) return 1;
            int fd = -1;
            if (c.holdsData) {
                // A read-only descriptor is enough for a shared lock. It is left open on purpose,
                // because the lock lasts until the descriptor is closed, here by the end of the
                // process.
                fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
                // The empty braces matter: an open-file-description lock requires l_pid to be 0,
                // and zero for start and length covers the whole file.
                struct flock shared {};
                shared.l_type = F_RDLCK;
                shared.l_whence = SEEK_SET;
                if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &shared) != 0) return 2;
            }
            WriteByte(up, 'h');
            ReadByte(down);  // ends without unregistering, as a process that was killed
            return 0;
        });
        ASSERT_EQ(ReadByte(holder.fromChild), 'h');
        EXPECT_EQ(OdRemoveLockFileOfEndedHolders(OdString(data.c_str())), -2701);
        EXPECT_TRUE(std::filesystem::exists(lock));
        // Lets the child run to its end. Waiting for it makes sure that its lock and its process
        // are gone before the second attempt, which then succeeds.
        WriteByte(holder.toChild, 'x');
        ASSERT_EQ(holder.Wait(), 0);
        EXPECT_EQ(OdRemoveLockFileOfEndedHolders(OdString(data.c_str())), 0);
        EXPECT_FALSE(std::filesystem::exists(lock));
    }
}
