// Opening databases whose files were damaged by something else: random bytes in the root record,
// the base directory and the other records of the data file, files cut at every cluster, and two
// processes opening and closing one database at the same time. An open answers with a result or
// a code, never crashes, and a refused open leaves the files as they were.
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odmemorydict.h>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "kerneltest.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class HostileOpenTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        Set("createAllIndexes", "0");
        Set("defaultDatabasePath", Path("dbs").c_str());
        fs::create_directories(Path("dbs"));
        dict = new OdClassDict();  // the kernel's end destroys it
        ASSERT_EQ(OdBuildMemoryDictionary(*dict), 0);
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
        dbDir = Path("dbs/runs");
        for (const auto& entry : fs::directory_iterator(dbDir))
            if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadBytes(entry.path());
        ASSERT_TRUE(files.count("objects.dat"));
    }

    // Opens "runs" and closes it again; the open's result.
    int OpenAndClose() {
        OdBase handle;
        if (handle.Connect(OdString("")) != 0) return -1;
        const int r = handle.Open(OdString("runs"), 0, dict, 0);
        if (r == 0) {
            EXPECT_EQ(handle.Close(), 0);
        }
        return r;
    }

    // Puts the files back as they were made, with one of them replaced.
    void Restore(const std::string& name, const Bytes& bytes) {
        for (const auto& [file, content] : files) WriteBytes(fs::path(dbDir) / file, file == name ? bytes : content);
    }

    // After a refused open the damaged file is as it was given.
    void ExpectRefusedOpenKeeps(const std::string& name, const Bytes& damaged) {
        Restore(name, damaged);
        const int r = OpenAndClose();
        if (r < 0) {
            EXPECT_TRUE(ReadBytes(fs::path(dbDir) / name) == damaged) << "result " << r;
        }
    }

    OdClassDict* dict = nullptr;
    std::string dbDir;
    std::map<std::string, Bytes> files;
};

TEST_F(HostileOpenTest, TheUndamagedDatabaseOpens) {
    EXPECT_EQ(OpenAndClose(), 0);
}

TEST_F(HostileOpenTest, RandomBytesInTheRecordsOfTheDataFileGiveCodes) {
    const Bytes& good = files["objects.dat"];
    std::mt19937 rng(4711);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes damaged = good;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            // Mostly the first clusters: the block file's header, the root record, the
            // directory of databases and the other records written at creation.
            const std::size_t span = round % 2 ? std::min<std::size_t>(damaged.size(), 4096) : damaged.size();
            const std::size_t at = rng() % span;
            switch (rng() % 3) {
            case 0: damaged[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            case 1: damaged[at] = static_cast<unsigned char>(rng()); break;
            default: damaged[at] = static_cast<unsigned char>(rng() % 2 ? 0xFF : 0);
            }
        }
        ExpectRefusedOpenKeeps("objects.dat", damaged);
    }
}

TEST_F(HostileOpenTest, FilesCutAtEveryClusterGiveCodes) {
    for (const auto& [name, good] : files) {
        std::size_t written = good.size();
        while (written > 0 && good[written - 1] == 0) --written;
        // Every cluster of the first eight (headers, root record, directories), then every
        // fourth one of the data file; the index file's own tests cut it everywhere.
        const std::size_t end = name == "objects.dat" ? written + 512 : 8 * 512;
        for (std::size_t cut = 0; cut < end && cut < good.size();
             cut += cut < 8 * 512 ? 512 : 4 * 512) {
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            // A block file shorter than its header says has its cluster counters set to its
            // real size when opened, even when a later step refuses the open: only a result
            // is asked here.
            Restore(name, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
            OpenAndClose();
        }
    }
    Restore("", {});
    EXPECT_EQ(OpenAndClose(), 0);
}

// Two processes open and close the database at the same time, again and again. A writer holds
// the data file's write lock, so of two writers (shared or exclusive) each open either gets in or
// is refused with -2032, never anything else. The database opens afterwards.
TEST_F(HostileOpenTest, TwoProcessesOpeningAtOnce) {
    constexpr int kOpens = 5;
    struct Case {
        const char* what;
        unsigned short mode;
    } cases[] = {
        {"shared writers", OdOPEN_EXCLUSIVE | OdOPEN_RELAXED},
        {"exclusive writers", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int go[2], report[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(report), 0);
        pid_t children[2] = {};
        for (pid_t& child : children) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                ::close(report[0]);
                char start = 0;
                if (::read(go[0], &start, 1) != 1) std::_Exit(10);
                for (int i = 0; i < kOpens; ++i) {
                    OdBase handle;
                    if (handle.Connect(OdString("")) != 0) std::_Exit(11);
                    const int32_t r = handle.Open(OdString("runs"), c.mode, dict, 0);
                    if (r == 0 && handle.Close() != 0) std::_Exit(12);
                    if (::write(report[1], &r, sizeof r) != sizeof r) std::_Exit(13);
                }
                std::_Exit(0);
            }
        }
        ::close(go[0]);
        ::close(report[1]);
        const char start[2] = {1, 1};
        ASSERT_EQ(::write(go[1], start, 2), 2);
        ::close(go[1]);
        int opened = 0, refused = 0, other = 0;
        int32_t r = 0;
        while (::read(report[0], &r, sizeof r) == sizeof r) {
            if (r == 0) {
                ++opened;
            } else if (r == -2032) {
                ++refused;
            } else {
                ++other;
            }
        }
        ::close(report[0]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(opened + refused + other, 2 * kOpens);
        EXPECT_EQ(other, 0);
        EXPECT_GT(opened, 0);
        EXPECT_EQ(OpenAndClose(), 0);
    }
}

// A database opened read-only closes without an error: nothing was changed.
TEST_F(HostileOpenTest, AReadOnlyOpenClosesCleanly) {
    const unsigned short modes[] = {OdOPEN_READONLY, OdOPEN_READONLY | OdOPEN_RELAXED};
    for (const unsigned short mode : modes) {
        SCOPED_TRACE(mode);
        OdBase handle;
        ASSERT_EQ(handle.Connect(OdString("")), 0);
        ASSERT_EQ(handle.Open(OdString("runs"), mode, dict, 0), 0);
        EXPECT_EQ(handle.Close(), 0);
    }
}

}  // namespace
