// The recovery file: its exact form, emptying, checking and replay, crashes at every point of
// the outermost commit, refused and corrupt files, and a failed in-place write.

#include <odbasics/checksum.h>

#include "crc32wide.h"
#include "dbfixture.h"
#include "ftrans_hook.h"

#include <csignal>
#include <functional>
#include <random>

#include <sys/wait.h>

namespace {

// What the hook saw and what it is to do.
struct HookPlan {
    int killPoint = 0;        // point at which the process kills itself
    uint32_t killIndex = 0;   // for in-place writes: the write before which it dies
    int failPoint = 0;        // point at which an in-place write fails
    uint32_t failIndex = 0;
    std::string capturePath;  // the recovery file is copied here at the commit point
    std::string captureTo;
    uint32_t writes = 0;
};
HookPlan plan;

int Hook(int point, uint32_t) {
    if (point == FT_POINT_IN_PLACE_WRITE) {
        const uint32_t n = plan.writes++;
        if (plan.killPoint == point && n == plan.killIndex) ::kill(::getpid(), SIGKILL);
        if (plan.failPoint == point && n == plan.failIndex) return -309;
        return 0;
    }
    if (point == FT_POINT_COMMIT_POINT && !plan.captureTo.empty())
        WriteAll(plan.captureTo, ReadAll(plan.capturePath));
    if (plan.killPoint == point) ::kill(::getpid(), SIGKILL);
    return 0;
}

uint32_t Crc(std::vector<unsigned char> file) {
    // The complete flag and the checksum field are taken as 0.
    for (int i : {6, 7, 12, 13, 14, 15}) file[i] = 0;
    return CalcCheckSum(file.data(), static_cast<uint32_t>(file.size()), nullptr);
}

void PutLE32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void Reseal(std::vector<unsigned char>& file) { PutLE32(file, 12, Crc(file)); }

}  // namespace

class Recovery : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        plan = HookPlan{};
        FtSetCommitHook(&Hook);
    }
    void TearDown() override {
        FtSetCommitHook(nullptr);
        DbFixture::TearDown();
    }

    // The transaction of the tests: idx cluster 2, dat clusters 2 and 5 to 6, and dat grown by 2.
    void RunTransaction() {
        ASSERT_EQ(manager->Begin(0), 1);
        ASSERT_EQ(TbWrite(idx, 2, 1, Fill(IdxSize, 1, 0xB2).data()), 0);
        uint32_t next = 9;
        ASSERT_EQ(TbGrow(dat, &next, 2), 0);
        ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0xA2).data()), 0);
        ASSERT_EQ(TbWrite(dat, 5, 2, Fill(DatSize, 2, 0xA5).data()), 0);
        ASSERT_EQ(TbWrite(dat, 10, 1, Fill(DatSize, 1, 0xAA).data()), 0);
        ASSERT_EQ(manager->Commit(0), 0);
    }

    // The files after the transaction, made by running it in a scratch copy without crashing.
    void Snapshot() {
        before = {ReadAll(Dat()), ReadAll(Idx())};
        TempDir scratch;
        std::filesystem::copy_file(Dat(), scratch.File("objects.dat"));
        std::filesystem::copy_file(Idx(), scratch.File("objects.idx"));
        FileTransactionManager m;
        tbh_t* d = nullptr;
        tbh_t* i = nullptr;
        ASSERT_EQ(TbOpen(&d, scratch.File("objects.dat").c_str(), 0x3, nullptr, nullptr, &m), 0);
        ASSERT_EQ(TbOpen(&i, scratch.File("objects.idx").c_str(), 0x3, nullptr, nullptr, &m), 0);
        std::swap(d, dat);
        std::swap(i, idx);
        FileTransactionManager* saved = manager.release();
        manager.reset(&m);
        RunTransaction();
        manager.release();
        manager.reset(saved);
        std::swap(d, dat);
        std::swap(i, idx);
        TbClose(&d);
        TbClose(&i);
        after = {ReadAll(scratch.File("objects.dat")), ReadAll(scratch.File("objects.idx"))};
        ASSERT_NE(before, after);
    }

    std::pair<std::vector<unsigned char>, std::vector<unsigned char>> Files() {
        return {ReadAll(Dat()), ReadAll(Idx())};
    }

    int RecoverFresh() {
        FileTransactionManager m;
        m.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        return m.Recover(OdString(dir.Path().c_str()));
    }

    // Runs the transaction in a child process that the hook kills at the planned point.
    void CrashChild() {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OpenDb(1);
            RunTransaction();
            std::_Exit(testing::Test::HasFailure() ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die at the planned point";
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }

    std::pair<std::vector<unsigned char>, std::vector<unsigned char>> before, after;
};

// Changes a few clusters apart reach the file in one write, the clusters between them put back
// from the handle's cache; every byte of the file is then what the commits made it.
TEST_F(Recovery, NearbyChangesGoToTheFileInOneWriteWithTheBytesBetweenIntact) {
    constexpr uint32_t Clusters = 300;
    std::filesystem::remove(Dat());
    MakeFile(Dat(), DatSize, Clusters);
    struct Case {
        const char* what;
        bool readFirst;                 // the clusters are in the cache before the commit
        std::vector<uint32_t> changed;  // clusters of the commit
        uint32_t writes;                // writes in place of the data file
    } cases[] = {{"cached gaps", true, {2, 4, 7, 40}, 1},
                 {"gaps never read", false, {2, 4, 7}, 3},
                 {"a gap wider than a page", true, {2, 4, 4 + 64 + 2, 4 + 64 + 3}, 2},
                 {"cached gaps after an earlier commit and an abort", true, {10, 12, 14}, 1}};
    unsigned char round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        round += 0x30;  // every round writes bytes the file does not hold yet
        std::vector<unsigned char> expected = ReadAll(Dat());
        const std::size_t header = 512;  // the cluster file's header area
        auto at = [&](uint32_t cluster) { return header + std::size_t{cluster - 1} * DatSize; };
        OpenDb(1);
        std::vector<unsigned char> buffer(std::size_t{Clusters} * DatSize);
        if (c.readFirst) {
            ASSERT_EQ(TbRead(dat, 1, Clusters, buffer.data()), 0);
        }
        if (std::string(c.what).find("earlier") != std::string::npos) {
            // The gap clusters 11 and 13 were changed by a commit and by an aborted level.
            ASSERT_EQ(manager->Begin(0), 1);
            ASSERT_EQ(TbWrite(dat, 11, 1, Fill(DatSize, 1, 0xC1).data()), 0);
            ASSERT_EQ(manager->Commit(0), 0);
            std::fill_n(expected.begin() + at(11), DatSize, 0xC1);
            ASSERT_EQ(manager->Begin(0), 1);
            ASSERT_EQ(TbWrite(dat, 13, 1, Fill(DatSize, 1, 0xD3).data()), 0);
            manager->Abort(0);
        }
        ASSERT_EQ(manager->Begin(0), 1);
        for (uint32_t cluster : c.changed) {
            const auto value = static_cast<unsigned char>(round + cluster);
            ASSERT_EQ(TbWrite(dat, cluster, 1, Fill(DatSize, 1, value).data()), 0);
            std::fill_n(expected.begin() + at(cluster), DatSize, value);
        }
        plan.writes = 0;
        ASSERT_EQ(manager->Commit(0), 0);
        EXPECT_EQ(plan.writes, c.writes);
        CloseDb();
        EXPECT_EQ(ReadAll(Dat()), expected);
    }
}

TEST_F(Recovery, FileIsByteExactAndEmptiedAfterCommit) {
    OpenDb(1);
    plan.capturePath = RecoveryPath();
    plan.captureTo = dir.File("captured");
    RunTransaction();

    const auto file = ReadAll(dir.File("captured"));
    // Header, idx section (1 block of 128), dat section (3 blocks, 4 clusters of 64).
    const std::size_t datSection = 1044 + 8 * 3 + 4 * 64;
    const std::size_t idxSection = 1044 + 8 * 1 + 128;
    ASSERT_EQ(file.size(), 1044 + datSection + idxSection);
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ(file[1], 1);
    EXPECT_EQ(LE16(file, 2), 0);
    EXPECT_EQ(LE16(file, 4), 0xACAC);
    EXPECT_EQ(LE16(file, 6), 1);
    EXPECT_EQ(LE32(file, 8), 2u);
    EXPECT_EQ(LE32(file, 12), Crc(file));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[16])), RecoveryPath());

    const std::size_t s = 1044;  // objects.dat was registered first
    EXPECT_EQ(LE16(file, s), 0xCCAA);
    EXPECT_EQ(LE32(file, s + 4), DatSize);
    EXPECT_EQ(LE32(file, s + 8), 3u);
    EXPECT_EQ(LE32(file, s + 12), 11u);  // next cluster id after the commit
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[s + 16])), Dat());
    EXPECT_EQ(LE32(file, s + 1044), 2u);
    EXPECT_EQ(LE32(file, s + 1048), 5u);
    EXPECT_EQ(LE32(file, s + 1052), 10u);
    EXPECT_EQ(LE32(file, s + 1056), 1u);
    EXPECT_EQ(LE32(file, s + 1060), 2u);
    EXPECT_EQ(LE32(file, s + 1064), 1u);
    EXPECT_EQ(file[s + 1068], 0xA2);
    EXPECT_EQ(file[s + 1068 + 64], 0xA5);
    const std::size_t i = s + datSection;
    EXPECT_EQ(LE32(file, i + 4), IdxSize);
    EXPECT_EQ(LE32(file, i + 8), 1u);
    EXPECT_EQ(file[i + 1052], 0xB2);

    // After the commit the header is empty: complete flag 0, no sections, no checksum.
    const auto emptied = ReadAll(RecoveryPath());
    EXPECT_EQ(LE16(emptied, 6), 0);
    EXPECT_EQ(LE32(emptied, 8), 0u);
    EXPECT_EQ(LE32(emptied, 12), 0u);

    // A smaller commit keeps the file's size: its own sections come first and its checksum
    // covers exactly them, not the earlier commit's bytes behind them.
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 1, 1, Fill(DatSize, 1, 0x11).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    auto smaller = ReadAll(dir.File("captured"));
    EXPECT_EQ(smaller.size(), file.size());
    const std::size_t announced = 1044u + (1044 + 8 + 64) + 1044;
    ASSERT_LT(announced, smaller.size());
    EXPECT_EQ(LE32(smaller, 8), 2u);
    EXPECT_EQ(LE32(smaller, s + 8), 1u);
    EXPECT_EQ(smaller[s + 1052], 0x11);
    EXPECT_EQ(LE32(smaller, s + 1052 + 64 + 8), 0u);  // the idx section: no blocks
    const uint32_t stored = LE32(smaller, 12);
    smaller.resize(announced);
    EXPECT_EQ(stored, Crc(smaller));

    CloseDb();
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));  // deleted by the manager
}

TEST_F(Recovery, NoFilesGiveAHeaderAlone) {
    manager = std::make_unique<FileTransactionManager>();
    manager->RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    manager->SetRecoveryMode(1);
    plan.capturePath = RecoveryPath();
    plan.captureTo = dir.File("captured");
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(manager->Commit(0), 0);
    const auto file = ReadAll(dir.File("captured"));
    ASSERT_EQ(file.size(), 1044u);
    EXPECT_EQ(LE16(file, 6), 1);
    EXPECT_EQ(LE32(file, 8), 0u);
}

TEST_F(Recovery, NamesOfTheRecoveryFile) {
    FileTransactionManager m;
    m.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    EXPECT_EQ(m.RecoveryPath(), dir.Path() + "/recovery/objects.dat");
    m.RecoveryFileNameEx(OdString(dir.Path().c_str()), 0);
    EXPECT_EQ(m.RecoveryPath(), dir.Path() + "/recovery/_objects.dat");
    m.RecoveryFileNameEx(OdString("/srv/db/objects.dat"), 0);
    EXPECT_EQ(m.RecoveryPath(), "/srv/db/recovery/objects.dat");
    EXPECT_STREQ(m.RecoveryFileName().StrGet(), "/srv/db/recovery/objects.dat");
}

// A crash at each point of the outermost commit leaves, after recovery, either the files before
// or the files after the transaction, never a mix.
TEST_F(Recovery, CrashAtEveryPointOfTheCommit) {
    Snapshot();
    struct Case {
        const char* what;
        int point;
        uint32_t index;
        bool committed;
    } cases[] = {{"sections written, before the commit point", FT_POINT_SECTIONS_WRITTEN, 0, false},
                 {"right after the commit point", FT_POINT_COMMIT_POINT, 0, true},
                 {"after the first in-place write", FT_POINT_IN_PLACE_WRITE, 1, true},
                 {"first file written, second not yet", FT_POINT_IN_PLACE_WRITE, 3, true},
                 {"all written, recovery file not emptied", FT_POINT_IN_PLACE_DONE, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), before.first);
        WriteAll(Idx(), before.second);
        std::filesystem::remove_all(dir.File("recovery"));
        plan = HookPlan{};
        plan.killPoint = c.point;
        plan.killIndex = c.index;
        CrashChild();
        if (c.point >= FT_POINT_IN_PLACE_WRITE) {
            EXPECT_NE(Files(), before);  // part of the commit is on disk
        }
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(Files(), c.committed ? after : before);
        EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
        EXPECT_EQ(RecoverFresh(), 0);
    }
}

// A commit smaller than the one before it leaves that commit's bytes behind its own sections.
// Killed right after its commit point, the replay writes its clusters and nothing of the
// earlier commit's, whatever those trailing bytes hold.
TEST_F(Recovery, CrashAfterASmallerCommitReplaysOnlyItsOwnSections) {
    Snapshot();
    std::vector<unsigned char> expected = after.first;
    std::fill_n(expected.begin() + 512 + 2 * DatSize, DatSize, 0x33);  // cluster 3
    for (const bool damageTail : {false, true}) {
        SCOPED_TRACE(damageTail ? "trailing bytes damaged" : "trailing bytes as left");
        WriteAll(Dat(), before.first);
        WriteAll(Idx(), before.second);
        std::filesystem::remove_all(dir.File("recovery"));
        plan = HookPlan{};
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OpenDb(1);
            RunTransaction();
            plan.killPoint = FT_POINT_COMMIT_POINT;
            if (manager->Begin(0) == 1 && TbWrite(dat, 3, 1, Fill(DatSize, 1, 0x33).data()) == 0)
                manager->Commit(0);
            std::_Exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto left = ReadAll(RecoveryPath());
        const std::size_t announced = 1044u + (1044 + 8 + DatSize) + 1044;
        ASSERT_GT(left.size(), announced);  // the first commit's bytes are still behind
        if (damageTail) {
            for (std::size_t k = announced; k < left.size(); ++k) left[k] ^= 0x5A;
            WriteAll(RecoveryPath(), left);
        }
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(ReadAll(Dat()), expected);
        EXPECT_EQ(ReadAll(Idx()), after.second);
        EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    }
}

TEST_F(Recovery, CorruptFileIsRefusedBeforeAnyDataFileIsTouched) {
    Snapshot();
    plan.killPoint = FT_POINT_COMMIT_POINT;
    CrashChild();
    const auto complete = ReadAll(RecoveryPath());
    struct Case {
        const char* what;
        std::size_t at;
        int code;
    } cases[] = {{"a data byte", 1044 + 1068 + 3, FT_ERR_RECOVERY_CORRUPT},
                 {"the header magic", 4, FT_ERR_RECOVERY_CORRUPT},
                 {"a section magic", 1044, FT_ERR_RECOVERY_CORRUPT},
                 {"the mode byte", 1, FT_ERR_RECOVERY_FORMAT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = complete;
        broken[c.at] ^= 0x40;
        WriteAll(RecoveryPath(), broken);
        EXPECT_EQ(RecoverFresh(), c.code);
        EXPECT_EQ(Files(), before);  // not written, not extended
        EXPECT_EQ(ReadAll(RecoveryPath()), broken);  // kept
    }
    // A complete file cut short is kept and reported as inconsistent.
    WriteAll(RecoveryPath(), std::vector<unsigned char>(complete.begin(), complete.end() - 10));
    EXPECT_EQ(RecoverFresh(), FT_ERR_INCONSISTENT);
    EXPECT_TRUE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Files(), before);
    // The intact file repairs the database.
    WriteAll(RecoveryPath(), complete);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);
}

TEST_F(Recovery, EmptiedOrUnfinishedFileIsRemovedAndOpenSucceeds) {
    Snapshot();
    plan.killPoint = FT_POINT_SECTIONS_WRITTEN;
    CrashChild();
    EXPECT_EQ(LE16(ReadAll(RecoveryPath()), 6), 0);  // never completed
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Files(), before);

    std::filesystem::create_directories(dir.File("recovery"));
    WriteAll(RecoveryPath(), std::vector<unsigned char>(3000, 0));  // sized, header never written
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Files(), before);
}

TEST_F(Recovery, ReplayStopsAtTheAnnouncedSectionsAndWritesOnlyDatabaseFiles) {
    Snapshot();
    plan.killPoint = FT_POINT_COMMIT_POINT;
    CrashChild();
    const auto complete = ReadAll(RecoveryPath());

    // Stale bytes behind the announced sections, shaped like another section, are ignored.
    auto stale = complete;
    const std::size_t datSection = 1044 + 8 * 3 + 4 * 64;
    stale.insert(stale.end(), complete.begin() + 1044, complete.begin() + 1044 + datSection);
    std::fill(stale.end() - 4 * 64, stale.end(), 0xEE);
    WriteAll(RecoveryPath(), stale);
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);

    // A section naming a file outside the database's file names is refused.
    WriteAll(Dat(), before.first);
    WriteAll(Idx(), before.second);
    auto foreign = complete;
    const std::string evil = dir.File("evil.dat");
    MakeFile(evil, DatSize, 8);
    const auto evilBefore = ReadAll(evil);
    std::fill(foreign.begin() + 1044 + 16, foreign.begin() + 1044 + 1044, 0);
    std::copy(evil.begin(), evil.end(), foreign.begin() + 1044 + 16);
    Reseal(foreign);
    WriteAll(RecoveryPath(), foreign);
    EXPECT_EQ(RecoverFresh(), FT_ERR_RECOVERY_FORMAT);
    EXPECT_EQ(ReadAll(evil), evilBefore);
    EXPECT_EQ(Files(), before);

    // The stored directory is ignored: the file beside the recovery directory is written.
    TempDir elsewhere;
    MakeFile(elsewhere.File("objects.dat"), DatSize, 8);
    const auto elsewhereBefore = ReadAll(elsewhere.File("objects.dat"));
    auto moved = complete;
    const std::string other = elsewhere.File("objects.dat");
    std::fill(moved.begin() + 1044 + 16, moved.begin() + 1044 + 1044, 0);
    std::copy(other.begin(), other.end(), moved.begin() + 1044 + 16);
    Reseal(moved);
    WriteAll(RecoveryPath(), moved);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(ReadAll(elsewhere.File("objects.dat")), elsewhereBefore);
    EXPECT_EQ(Files(), after);

    // A data file whose cluster size differs from the section's is refused.
    WriteAll(Dat(), before.first);
    WriteAll(Idx(), before.second);
    std::filesystem::remove(Dat());
    MakeFile(Dat(), 256, 2);
    const auto wrongSize = ReadAll(Dat());
    WriteAll(RecoveryPath(), complete);
    EXPECT_EQ(RecoverFresh(), FT_ERR_RECOVERY_CORRUPT);
    EXPECT_EQ(ReadAll(Dat()), wrongSize);
    EXPECT_EQ(ReadAll(Idx()), before.second);
}

TEST_F(Recovery, FailedInPlaceWriteKeepsTheRecoveryFileAndStopsTheDatabase) {
    Snapshot();
    OpenDb(1);
    plan = HookPlan{};
    plan.failPoint = FT_POINT_IN_PLACE_WRITE;
    plan.failIndex = 1;
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(idx, 2, 1, Fill(IdxSize, 1, 0xB2).data()), 0);
    uint32_t next = 9;
    ASSERT_EQ(TbGrow(dat, &next, 2), 0);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0xA2).data()), 0);
    ASSERT_EQ(TbWrite(dat, 5, 2, Fill(DatSize, 2, 0xA5).data()), 0);
    ASSERT_EQ(TbWrite(dat, 10, 1, Fill(DatSize, 1, 0xAA).data()), 0);
    EXPECT_EQ(manager->Commit(0), -309);
    EXPECT_EQ(manager->FailedState(), -309);
    EXPECT_EQ(manager->Begin(0), -309);  // refused until the database is reopened
    std::vector<unsigned char> buffer(DatSize);
    EXPECT_EQ(TbRead(dat, 2, 1, buffer.data()), -309);
    CloseDb();
    ASSERT_TRUE(std::filesystem::exists(RecoveryPath()));  // the complete file is never deleted
    EXPECT_EQ(LE16(ReadAll(RecoveryPath()), 6), 1);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);
}

TEST_F(Recovery, DamagedHeaderFieldsAreRefusedAndKept) {
    Snapshot();
    plan.killPoint = FT_POINT_COMMIT_POINT;
    CrashChild();
    const auto complete = ReadAll(RecoveryPath());
    ASSERT_EQ(LE16(complete, 6), 1);
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"complete flag 2", [](auto& f) { f[6] = 2; }},
        {"complete flag 0x0101", [](auto& f) { f[7] = 1; }},
        {"checksum zeroed", [](auto& f) { PutLE32(f, 12, 0); }},
        {"checksum changed", [](auto& f) { f[13] ^= 0x10; }},
        {"both mode bytes 2", [](auto& f) { f[0] = f[1] = 2; }},
        {"mode bytes differ", [](auto& f) { f[1] = 0; }},
        {"magic", [](auto& f) { f[5] ^= 0x01; }},
        {"section count raised", [](auto& f) { f[8] += 1; }},
        {"section count lowered", [](auto& f) { f[8] -= 1; }},
        {"cut inside the header", [](auto& f) { f.resize(600); }},
        {"cut inside the sections", [](auto& f) { f.resize(f.size() > 64 ? f.size() - 64 : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), before.first);
        WriteAll(Idx(), before.second);
        auto broken = complete;
        c.damage(broken);
        WriteAll(RecoveryPath(), broken);
        EXPECT_LT(RecoverFresh(), 0);
        EXPECT_EQ(ReadAll(RecoveryPath()), broken);  // kept for repair by hand
        EXPECT_EQ(Files(), before);                  // no data file touched
    }
    WriteAll(RecoveryPath(), complete);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);
}

TEST_F(Recovery, OnlyFilesTheReplayCanFindTakePartInRecovery) {
    // A file that replay would not find again (another name, another directory) is refused
    // when it is registered, and a commit that would announce it fails before its commit point.
    MakeFile(dir.File("other.dat"), DatSize, 2);
    TempDir elsewhere;
    MakeFile(elsewhere.File("objects.dat"), DatSize, 2);
    OpenDb(1);
    for (const std::string& path : {dir.File("other.dat"), elsewhere.File("objects.dat")}) {
        SCOPED_TRACE(path);
        tbh_t* t = nullptr;
        EXPECT_LT(TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
        EXPECT_EQ(t, nullptr);
    }
    CloseDb();

    manager = std::make_unique<FileTransactionManager>();
    manager->RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    tbh_t* other = nullptr;
    ASSERT_EQ(TbOpen(&other, dir.File("other.dat").c_str(), 0x3, nullptr, nullptr, manager.get()),
              0);
    manager->SetRecoveryMode(1);
    const auto otherBefore = ReadAll(dir.File("other.dat"));
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(other, 1, 1, Fill(DatSize, 1, 0x77).data()), 0);
    EXPECT_LT(manager->Commit(0), 0);
    EXPECT_EQ(manager->FailedState(), 0);
    EXPECT_EQ(ReadAll(dir.File("other.dat")), otherBefore);
    TbClose(&other);
    manager.reset();
    EXPECT_EQ(RecoverFresh(), 0);
}

TEST_F(Recovery, ATransactionThatOnlyReadsWritesNothing) {
    OpenDb(1);
    const auto files = Files();
    ASSERT_EQ(manager->Begin(0), 1);
    std::vector<unsigned char> buffer(DatSize * 2);
    ASSERT_EQ(TbRead(dat, 2, 2, buffer.data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Files(), files);
    // The next transaction that writes secures its blocks as ever.
    plan.capturePath = RecoveryPath();
    plan.captureTo = dir.File("captured");
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0x42).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    EXPECT_EQ(LE16(ReadAll(dir.File("captured")), 6), 1);
}

TEST_F(Recovery, NeighbouringWritesBecomeOneRun) {
    OpenDb(1);
    plan.capturePath = RecoveryPath();
    plan.captureTo = dir.File("captured");
    ASSERT_EQ(manager->Begin(0), 1);
    // 2, 3, 4 one after the other, 6, then 5 closes the gap; 3 written again on top.
    for (uint32_t c : {2u, 3u, 4u, 6u, 5u, 3u})
        ASSERT_EQ(TbWrite(dat, c, 1, Fill(DatSize, 1, static_cast<unsigned char>(0xC0 + c)).data()), 0);
    std::vector<unsigned char> back(DatSize * 5);
    ASSERT_EQ(TbRead(dat, 2, 5, back.data()), 0);
    for (uint32_t c = 2; c <= 6; ++c) EXPECT_EQ(back[(c - 2) * DatSize], 0xC0 + c);
    ASSERT_EQ(manager->Commit(0), 0);
    const auto file = ReadAll(dir.File("captured"));
    const std::size_t s = 1044;
    ASSERT_EQ(LE32(file, s + 8), 1u);  // one run
    EXPECT_EQ(LE32(file, s + 1044), 2u);
    EXPECT_EQ(LE32(file, s + 1048), 5u);
    for (uint32_t c = 2; c <= 6; ++c) EXPECT_EQ(file[s + 1052 + (c - 2) * DatSize], 0xC0 + c);
    const auto data = ReadAll(Dat());
    for (uint32_t c = 2; c <= 6; ++c) EXPECT_EQ(data[512 + (c - 1) * DatSize], 0xC0 + c);
}

// The recovery file's checksum is computed by carry-less folding of 64-byte runs where the
// processor has it, sixteen bytes at a time otherwise; it must be the very sum of the byte-wise
// CRC-32, at every length, alignment and split of the data into pieces.
TEST(RecoveryChecksum, WideSumEqualsTheByteWiseSum) {
    std::mt19937 rng(7);
    std::vector<unsigned char> data(70000);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    for (uint32_t offset = 0; offset < 8; ++offset) {
        for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u,
                                128u, 129u, 143u, 191u, 192u, 1044u, 4096u, 65537u}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length));
            const unsigned char* p = data.data() + offset;
            const uint32_t whole = CalcCheckSum(p, length, nullptr);
            EXPECT_EQ(odstore::Crc32Wide(p, length, 0), whole);
            // Continued over two pieces split at an odd place.
            const uint32_t cut = length / 3;
            const uint32_t first = odstore::Crc32Wide(p, cut, 0);
            EXPECT_EQ(odstore::Crc32Wide(p + cut, length - cut, first), whole);
        }
    }
    const unsigned char check[] = "123456789";
    EXPECT_EQ(odstore::Crc32Wide(check, 9, 0), 0xCBF43926u);
    EXPECT_EQ(odstore::Crc32Wide(nullptr, 5, 0x1234u), 0x1234u);
}
