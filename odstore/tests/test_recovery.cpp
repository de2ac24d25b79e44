// The recovery file: the log's exact form, its restart, checking and replay, crashes at every
// point of the outermost commit, torn and damaged records, files of the first format, and a
// failed in-place write.

#include <odbasics/checksum.h>

#include "crc32wide.h"

#include <odbasics/oderror.h>
#include "dbfixture.h"
#include "ftrans_hook.h"

#include <algorithm>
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
    std::vector<int> seen;  // every point passed but the in-place writes
};
HookPlan plan;

int Hook(int point, uint32_t) {
    if (point != FT_POINT_IN_PLACE_WRITE) plan.seen.push_back(point);
    if (point == FT_POINT_IN_PLACE_WRITE) {
        const uint32_t n = plan.writes++;
        if (plan.killPoint == point && n == plan.killIndex) ::kill(::getpid(), SIGKILL);
        if (plan.failPoint == point && n == plan.failIndex) return -309;
        return 0;
    }
    if (point == FT_POINT_COMMIT_POINT && !plan.captureTo.empty())
        WriteAll(plan.captureTo, ReadAll(plan.capturePath));
    if (plan.killPoint == point) ::kill(::getpid(), SIGKILL);
    if (plan.failPoint == point) {
        plan.failPoint = 0;
        return -309;
    }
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

uint64_t LE64(const std::vector<unsigned char>& b, std::size_t at) {
    return LE32(b, at) | (uint64_t{LE32(b, at + 4)} << 32);
}

// The log as these tests read it, apart from the code that writes it.
struct LogSection {
    std::size_t at = 0;  // offset of the section
    uint32_t clusterSize = 0, runs = 0, next = 0;
    std::string name;
    std::vector<uint32_t> firsts, counts;
    std::size_t data = 0;  // offset of its first cluster
};
struct LogRecord {
    std::size_t at = 0;
    uint64_t length = 0, sequence = 0;
    std::vector<LogSection> sections;
};
struct Log {
    uint64_t base = 0;
    std::vector<LogRecord> records;  // from offset 512 on, while whole and numbered in turn
};

// Whether a whole record (magic, length, CRC, commit mark) lies at at.
bool WholeRecord(const std::vector<unsigned char>& f, std::size_t at) {
    if (at + 32 > f.size() || LE32(f, at) != RECOVERY_RECORD_MAGIC) return false;
    const uint64_t length = LE64(f, at + 8);
    if (length < 32 || length % 8 != 0 || length > f.size() - at) return false;
    const std::size_t end = at + length;
    return LE32(f, end - 4) == RECOVERY_COMMIT_MARK &&
           LE32(f, end - 8) == CalcCheckSum(&f[at], static_cast<uint32_t>(length - 8), nullptr);
}

Log ReadLog(const std::vector<unsigned char>& f) {
    Log log;
    if (f.size() < 512 || LE32(f, 0) != RECOVERY_LOG_MAGIC) return log;
    log.base = LE64(f, 8);
    for (std::size_t at = 512; WholeRecord(f, at) && LE64(f, at + 16) == log.base + log.records.size();) {
        LogRecord record{at, LE64(f, at + 8), LE64(f, at + 16), {}};
        std::size_t p = at + 24;
        for (uint32_t s = 0; s < LE32(f, at + 4); ++s) {
            LogSection section;
            section.at = p;
            section.clusterSize = LE32(f, p);
            section.runs = LE32(f, p + 4);
            section.next = LE32(f, p + 8);
            const uint16_t nameLength = LE16(f, p + 12);
            section.name.assign(reinterpret_cast<const char*>(&f[p + 16]), nameLength);
            p += 16 + nameLength;
            uint64_t clusters = 0;
            for (uint32_t k = 0; k < section.runs; ++k) {
                section.firsts.push_back(LE32(f, p + 4 * k));
                section.counts.push_back(LE32(f, p + 4 * (section.runs + k)));
                clusters += section.counts.back();
            }
            p += 8 * section.runs;
            section.data = p;
            p += clusters * section.clusterSize;
            record.sections.push_back(section);
        }
        log.records.push_back(record);
        at += record.length;
    }
    return log;
}

// A record's CRC made to fit its bytes again after a test changed them.
void ResealRecord(std::vector<unsigned char>& f, std::size_t at) {
    const uint64_t length = LE64(f, at + 8);
    PutLE32(f, at + length - 8, CalcCheckSum(&f[at], static_cast<uint32_t>(length - 8), nullptr));
}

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

TEST_F(Recovery, LogIsByteExactAndCarriesCommitsUntilRestarted) {
    OpenDb(1);
    plan.capturePath = RecoveryPath();
    plan.captureTo = dir.File("captured");
    RunTransaction();

    const auto file = ReadAll(dir.File("captured"));
    // Made in one step of zeros ahead, not grown for each record.
    ASSERT_EQ(file.size(), RECOVERY_LOG_STEP);
    EXPECT_EQ(LE32(file, 0), 0x32474F4Cu);  // "LOG2"
    EXPECT_EQ(LE16(file, 4), 2);
    EXPECT_EQ(LE16(file, 6), 512);
    EXPECT_EQ(LE64(file, 8), 1u);           // the first record's sequence number
    EXPECT_EQ(LE32(file, 16), CalcCheckSum(file.data(), 16, nullptr));
    EXPECT_TRUE(std::all_of(file.begin() + 20, file.begin() + 512, [](unsigned char c) { return c == 0; }));

    // One record: objects.dat (registered first; 3 runs, 4 clusters of 64), objects.idx (1 run
    // of 128), padded to a multiple of 8, then CRC and mark.
    const std::size_t r = 512;
    const std::size_t datSection = 16 + 11 + 8 * 3 + 4 * 64;
    const std::size_t idxSection = 16 + 11 + 8 * 1 + 128;
    const std::size_t length = (24 + datSection + idxSection + 7) / 8 * 8 + 8;
    EXPECT_EQ(LE32(file, r), 0x4345524Cu);  // "LREC"
    EXPECT_EQ(LE32(file, r + 4), 2u);
    ASSERT_EQ(LE64(file, r + 8), length);
    EXPECT_EQ(LE64(file, r + 16), 1u);
    EXPECT_EQ(LE32(file, r + length - 8), CalcCheckSum(&file[r], static_cast<uint32_t>(length - 8), nullptr));
    EXPECT_EQ(LE32(file, r + length - 4), 0x54494D43u);  // "CMIT"
    const std::size_t s = r + 24;
    EXPECT_EQ(LE32(file, s), DatSize);
    EXPECT_EQ(LE32(file, s + 4), 3u);
    EXPECT_EQ(LE32(file, s + 8), 11u);  // next cluster id after the commit
    EXPECT_EQ(LE16(file, s + 12), 11);
    EXPECT_EQ(LE16(file, s + 14), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[s + 16]), 11), "objects.dat");
    const std::size_t ids = s + 27;
    EXPECT_EQ(LE32(file, ids), 2u);
    EXPECT_EQ(LE32(file, ids + 4), 5u);
    EXPECT_EQ(LE32(file, ids + 8), 10u);
    EXPECT_EQ(LE32(file, ids + 12), 1u);
    EXPECT_EQ(LE32(file, ids + 16), 2u);
    EXPECT_EQ(LE32(file, ids + 20), 1u);
    EXPECT_EQ(file[ids + 24], 0xA2);
    EXPECT_EQ(file[ids + 24 + 64], 0xA5);
    const std::size_t i = s + datSection;
    EXPECT_EQ(LE32(file, i), IdxSize);
    EXPECT_EQ(LE32(file, i + 4), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[i + 16]), 11), "objects.idx");
    EXPECT_EQ(file[i + 27 + 8], 0xB2);
    EXPECT_TRUE(std::all_of(file.begin() + r + length, file.end(), [](unsigned char c) { return c == 0; }));

    // After the commit the log still holds it, unchanged by the writes in place: the data files
    // are synchronised later.
    EXPECT_EQ(ReadAll(RecoveryPath()), file);
    EXPECT_EQ(manager->AnnouncedBytes(), length);

    // The next commit appends its record, numbered 2, behind; the bytes before stay as they were.
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 1, 1, Fill(DatSize, 1, 0x11).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    const auto two = ReadAll(dir.File("captured"));
    ASSERT_EQ(two.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + r + length, two.begin()));
    const Log log = ReadLog(two);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1].at, r + length);
    EXPECT_EQ(log.records[1].sequence, 2u);
    ASSERT_EQ(log.records[1].sections.size(), 1u);
    const LogSection& one = log.records[1].sections[0];
    EXPECT_EQ(one.next, 11u);  // the end the file grew to in the commit before
    EXPECT_EQ(one.firsts, std::vector<uint32_t>{1});
    EXPECT_EQ(one.counts, std::vector<uint32_t>{1});
    EXPECT_EQ(two[one.data], 0x11);

    // Settled: the data files synchronised and the log started again: the header's base is the
    // next number, so the records behind it are stale; nothing else changed.
    ASSERT_EQ(manager->SettleReset(), 0);
    EXPECT_EQ(manager->AnnouncedBytes(), 0u);
    const auto restarted = ReadAll(RecoveryPath());
    EXPECT_EQ(LE64(restarted, 8), 3u);
    EXPECT_EQ(LE32(restarted, 16), CalcCheckSum(restarted.data(), 16, nullptr));
    EXPECT_TRUE(std::equal(two.begin() + 512, two.end(), restarted.begin() + 512));
    EXPECT_TRUE(ReadLog(restarted).records.empty());

    // The next commit is written over the stale records from the start, the file keeps its size.
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 1, 1, Fill(DatSize, 1, 0x22).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    const auto third = ReadAll(dir.File("captured"));
    EXPECT_EQ(third.size(), file.size());
    const Log after = ReadLog(third);
    ASSERT_EQ(after.records.size(), 1u);
    EXPECT_EQ(after.records[0].at, 512u);
    EXPECT_EQ(after.records[0].sequence, 3u);
    EXPECT_EQ(third[after.records[0].sections[0].data], 0x22);

    CloseDb();
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));  // deleted by the manager
    EXPECT_EQ(ReadAll(Dat())[512], 0x22);
}

TEST_F(Recovery, NoFilesGiveARecordWithoutSections) {
    manager = std::make_unique<FileTransactionManager>();
    manager->RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    manager->SetRecoveryMode(1);
    plan.capturePath = RecoveryPath();
    plan.captureTo = dir.File("captured");
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(manager->Commit(0), 0);
    const Log log = ReadLog(ReadAll(dir.File("captured")));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].length, 32u);
    EXPECT_TRUE(log.records[0].sections.empty());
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
    } cases[] = {{"the log made, no record written", FT_POINT_LOG_GROWN, 0, false},
                 // Killed, the process leaves what it wrote: the whole record is the commit, which
                 // was in flight and never answered either way.
                 {"the record written whole, not synchronised", FT_POINT_SECTIONS_WRITTEN, 0, true},
                 {"right after the commit point", FT_POINT_COMMIT_POINT, 0, true},
                 {"after the first in-place write", FT_POINT_IN_PLACE_WRITE, 1, true},
                 {"first file written, second not yet", FT_POINT_IN_PLACE_WRITE, 3, true},
                 {"all written, the log not started again", FT_POINT_IN_PLACE_DONE, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), before.first);
        WriteAll(Idx(), before.second);
        std::filesystem::remove_all(dir.File("recovery"));
        plan = HookPlan{};
        plan.killPoint = c.point;
        plan.killIndex = c.index;
        CrashChild();
        if (c.point == FT_POINT_IN_PLACE_WRITE || c.point == FT_POINT_IN_PLACE_DONE) {
            EXPECT_NE(Files(), before);  // part of the commit is on disk
        }
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(Files(), c.committed ? after : before);
        EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
        EXPECT_EQ(RecoverFresh(), 0);
    }
}

// ---- A kill at every named point of a run of nested and aborted transactions ----

namespace {
// Every point the commit hook passed, with the number of commits answered before it; the process
// kills itself at event killAt.
struct PointTrace {
    std::vector<std::pair<int, uint32_t>> events;
    uint32_t answered = 0;
    int killAt = -1;
};
PointTrace trace;

int TraceHook(int point, uint32_t) {
    const int n = static_cast<int>(trace.events.size());
    trace.events.push_back({point, trace.answered});
    if (n == trace.killAt) ::kill(::getpid(), SIGKILL);
    return 0;
}
}  // namespace

class NamedPoints : public Recovery {
protected:
    using FilesState = std::pair<std::vector<unsigned char>, std::vector<unsigned char>>;

    // Outermost transactions with nested levels committed into them and aborted, a transaction
    // aborted whole, growth, and the log started again between commits. after(k) runs after the
    // k-th commit answered.
    void Script(const std::function<void(uint32_t)>& after) {
        auto write = [&](tbh_t* file, uint32_t cluster, unsigned char value) {
            const uint32_t size = file == dat ? DatSize : IdxSize;
            ASSERT_EQ(TbWrite(file, cluster, 1, Fill(size, 1, value).data()), 0);
        };
        auto commit = [&] {
            ASSERT_EQ(manager->Commit(0), 0);
            after(++trace.answered);
        };
        ASSERT_EQ(manager->Begin(0), 1);
        write(dat, 2, 0x12);
        ASSERT_EQ(manager->Begin(1), 2);
        write(dat, 3, 0x13);
        ASSERT_EQ(manager->Commit(1), 1);
        ASSERT_EQ(manager->Begin(1), 2);
        write(idx, 2, 0x22);
        manager->Abort(1);
        commit();

        ASSERT_EQ(manager->Begin(0), 1);
        uint32_t next = 9;
        ASSERT_EQ(TbGrow(dat, &next, 2), 0);
        write(dat, 10, 0x1A);
        manager->Abort(0);

        ASSERT_EQ(manager->Begin(0), 1);
        write(dat, 4, 0x14);
        ASSERT_EQ(manager->Begin(1), 2);
        write(dat, 5, 0x15);
        ASSERT_EQ(manager->Begin(1), 3);
        write(dat, 6, 0x16);
        ASSERT_EQ(manager->Commit(1), 2);
        manager->Abort(1);
        write(idx, 3, 0x23);
        commit();

        ASSERT_EQ(manager->SettleReset(), 0);

        ASSERT_EQ(manager->Begin(0), 1);
        next = 9;
        ASSERT_EQ(TbGrow(dat, &next, 2), 0);
        write(dat, 9, 0x19);
        write(dat, 10, 0x2A);
        ASSERT_EQ(manager->Begin(1), 2);
        write(idx, 1, 0x21);
        write(dat, 2, 0x32);
        ASSERT_EQ(manager->Commit(1), 1);
        commit();

        ASSERT_EQ(manager->Begin(0), 1);
        write(dat, 2, 0x42);
        write(dat, 7, 0x17);
        commit();
    }
};

// Killed at each point the script passes, in turn: recovery gives the files of every answered
// commit and of nothing else, but for the commit in flight once its record was whole. A power
// loss that tore that record instead drops it.
TEST_F(NamedPoints, AKillAtEveryPointKeepsExactlyTheAnsweredCommits) {
    const FilesState base = Files();
    std::vector<FilesState> states{base};
    OpenDb(1);
    trace = PointTrace{};
    FtSetCommitHook(&TraceHook);
    Script([&](uint32_t) { states.push_back(Files()); });
    FtSetCommitHook(&Hook);
    const std::vector<std::pair<int, uint32_t>> events = trace.events;
    CloseDb();
    ASSERT_EQ(states.size(), 5u);
    ASSERT_EQ(Files(), states.back());
    for (int point : {FT_POINT_LOG_GROWN, FT_POINT_SECTIONS_WRITTEN, FT_POINT_COMMIT_POINT,
                      FT_POINT_IN_PLACE_WRITE, FT_POINT_IN_PLACE_DONE, FT_POINT_DATA_SYNCED,
                      FT_POINT_LOG_RESTARTED}) {
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.first == point; }))
            << "point " << point << " never passed";
    }

    for (std::size_t e = 0; e < events.size(); ++e) {
        const auto [point, answered] = events[e];
        SCOPED_TRACE("event " + std::to_string(e) + ", point " + std::to_string(point) + ", " +
                     std::to_string(answered) + " answered");
        WriteAll(Dat(), base.first);
        WriteAll(Idx(), base.second);
        std::filesystem::remove_all(dir.File("recovery"));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OpenDb(1);
            trace = PointTrace{};
            trace.killAt = static_cast<int>(e);
            FtSetCommitHook(&TraceHook);
            Script([](uint32_t) {});
            std::_Exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die at the event";
        // Once the record is whole the commit in flight is the log's.
        const bool inFlightKept = point == FT_POINT_SECTIONS_WRITTEN || point == FT_POINT_COMMIT_POINT ||
                                  point == FT_POINT_IN_PLACE_WRITE || point == FT_POINT_IN_PLACE_DONE;
        if (point == FT_POINT_SECTIONS_WRITTEN) {
            const FilesState left = Files();
            const auto whole = ReadAll(RecoveryPath());
            const Log log = ReadLog(whole);
            ASSERT_FALSE(log.records.empty());
            const LogRecord& last = log.records.back();
            auto torn = whole;
            std::fill_n(torn.begin() + last.at + last.length / 2, last.length - last.length / 2, 0);
            WriteAll(RecoveryPath(), torn);
            ASSERT_EQ(RecoverFresh(), 0);
            EXPECT_EQ(Files(), states[answered]) << "a torn record";
            WriteAll(Dat(), left.first);
            WriteAll(Idx(), left.second);
            WriteAll(RecoveryPath(), whole);
        }
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(Files(), states[answered + (inFlightKept ? 1 : 0)]);
        EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    }
}

// A power loss before the record's sync leaves it torn: any part of it missing (zeros, as the
// log was made) or not as written. Such a last record is dropped, the commit was never answered
// and nothing of it was written in place.
TEST_F(Recovery, ATornLastRecordIsDropped) {
    Snapshot();
    plan.killPoint = FT_POINT_SECTIONS_WRITTEN;
    CrashChild();
    const auto whole = ReadAll(RecoveryPath());
    const Log log = ReadLog(whole);
    ASSERT_EQ(log.records.size(), 1u);
    const std::size_t at = log.records[0].at;
    const std::size_t length = log.records[0].length;
    struct Case {
        const char* what;
        std::size_t from, to;  // bytes of the record zeroed
        std::size_t flip;      // a byte changed instead (when from == to)
    } cases[] = {{"only the head written", at + 24, at + length, 0},
                 {"the head missing", at, at + 24, 0},
                 {"cut inside the clusters", at + length / 2, at + length, 0},
                 {"the mark missing", at + length - 4, at + length, 0},
                 {"the sum missing", at + length - 8, at + length - 4, 0},
                 {"a cluster byte not as written", 0, 0, at + 24 + 27 + 24 + 5},
                 {"the length not as written", 0, 0, at + 9},
                 {"the sequence number not as written", 0, 0, at + 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), before.first);
        WriteAll(Idx(), before.second);
        auto torn = whole;
        if (c.from < c.to) {
            std::fill(torn.begin() + c.from, torn.begin() + c.to, 0);
        } else {
            torn[c.flip] ^= 0x08;
        }
        WriteAll(RecoveryPath(), torn);
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(Files(), before);
        EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    }
    WriteAll(RecoveryPath(), whole);
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);
}

// A commit smaller than the one before it, after the log was started again, leaves that commit's
// bytes behind its own record. Killed right after its commit point, the replay writes its
// clusters and nothing of the earlier commit's, whatever those trailing bytes hold.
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
            if (manager->SettleReset() != 0) std::_Exit(3);
            plan.killPoint = FT_POINT_COMMIT_POINT;
            if (manager->Begin(0) == 1 && TbWrite(dat, 3, 1, Fill(DatSize, 1, 0x33).data()) == 0)
                manager->Commit(0);
            std::_Exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto left = ReadAll(RecoveryPath());
        const Log log = ReadLog(left);
        ASSERT_EQ(log.records.size(), 1u);
        ASSERT_EQ(log.records[0].sections.size(), 1u);  // idx unchanged: no section
        const std::size_t announced = 512 + log.records[0].length;
        ASSERT_NE(left[announced], 0);  // the first commit's bytes are still behind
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

// A damaged header is refused before any data file is touched, and the file is kept for repair
// by hand; the intact file then repairs the database.
TEST_F(Recovery, DamagedLogHeaderIsRefusedAndKept) {
    Snapshot();
    plan.killPoint = FT_POINT_COMMIT_POINT;
    CrashChild();
    const auto complete = ReadAll(RecoveryPath());
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
        int code;
    } cases[] = {
        {"the magic", [](auto& f) { f[1] ^= 0x40; }, FT_ERR_RECOVERY_CORRUPT},
        {"the version", [](auto& f) { f[4] = 3; PutLE32(f, 16, CalcCheckSum(f.data(), 16, nullptr)); },
         FT_ERR_RECOVERY_FORMAT},
        {"the header size", [](auto& f) { f[7] = 4; PutLE32(f, 16, CalcCheckSum(f.data(), 16, nullptr)); },
         FT_ERR_RECOVERY_FORMAT},
        {"the base sequence number", [](auto& f) { f[8] ^= 0x02; }, FT_ERR_RECOVERY_CORRUPT},
        {"the header's sum", [](auto& f) { f[17] ^= 0x10; }, FT_ERR_RECOVERY_CORRUPT},
        {"cut inside the header", [](auto& f) { f.resize(300); }, FT_ERR_RECOVERY_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = complete;
        c.damage(broken);
        WriteAll(RecoveryPath(), broken);
        EXPECT_EQ(RecoverFresh(), c.code);
        EXPECT_EQ(Files(), before);                  // not written, not extended
        EXPECT_EQ(ReadAll(RecoveryPath()), broken);  // kept
    }
    WriteAll(RecoveryPath(), complete);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);
}

TEST_F(Recovery, EmptiedOrUnfinishedFileIsRemovedAndOpenSucceeds) {
    Snapshot();
    plan.killPoint = FT_POINT_LOG_GROWN;
    CrashChild();
    const auto made = ReadAll(RecoveryPath());
    EXPECT_EQ(LE32(made, 0), RECOVERY_LOG_MAGIC);
    EXPECT_TRUE(ReadLog(made).records.empty());  // no record yet
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Files(), before);

    std::filesystem::create_directories(dir.File("recovery"));
    WriteAll(RecoveryPath(), std::vector<unsigned char>(3000, 0));  // sized, header never written
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Files(), before);
}

TEST_F(Recovery, ReplayStopsAtTheLogsEndAndWritesOnlyDatabaseFiles) {
    Snapshot();
    plan.killPoint = FT_POINT_COMMIT_POINT;
    CrashChild();
    const auto complete = ReadAll(RecoveryPath());
    const Log log = ReadLog(complete);
    ASSERT_EQ(log.records.size(), 1u);
    const LogRecord& record = log.records[0];
    const LogSection& datSection = record.sections[0];

    // A whole record behind the end that carries a lower number is stale (from before the log
    // last started again): ignored, whatever it holds.
    auto stale = complete;
    const std::size_t behind = record.at + record.length;
    std::copy(complete.begin() + record.at, complete.begin() + behind, stale.begin() + behind);
    PutLE32(stale, behind + 16, 0);  // sequence number 0, below the base
    std::fill_n(stale.begin() + behind + (datSection.data - record.at), DatSize, 0xEE);
    ResealRecord(stale, behind);
    WriteAll(RecoveryPath(), stale);
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);

    // A section naming a file outside the database's file names is refused.
    WriteAll(Dat(), before.first);
    WriteAll(Idx(), before.second);
    auto foreign = complete;
    const std::string evil = dir.File("objects.xyz");
    MakeFile(evil, DatSize, 8);
    const auto evilBefore = ReadAll(evil);
    std::copy_n("objects.xyz", 11, foreign.begin() + datSection.at + 16);
    ResealRecord(foreign, record.at);
    WriteAll(RecoveryPath(), foreign);
    EXPECT_EQ(RecoverFresh(), FT_ERR_RECOVERY_FORMAT);
    EXPECT_EQ(ReadAll(evil), evilBefore);
    EXPECT_EQ(Files(), before);

    // Sections that do not fit the record whose sum holds: written so by no commit, refused.
    const struct {
        const char* what;
        std::size_t at;
        uint32_t value;
    } unfit[] = {{"a run past the file's end", datSection.at + 8, 3},
                 {"runs out of order", datSection.data - 8 * datSection.runs, 7},
                 {"more runs than the record holds", datSection.at + 4, 1000},
                 {"a cluster size of no power of two", datSection.at, 96}};
    for (const auto& u : unfit) {
        SCOPED_TRACE(u.what);
        auto bad = complete;
        PutLE32(bad, u.at, u.value);
        ResealRecord(bad, record.at);
        WriteAll(RecoveryPath(), bad);
        EXPECT_EQ(RecoverFresh(), FT_ERR_RECOVERY_CORRUPT);
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(ReadAll(RecoveryPath()), bad);
    }

    // A data file whose cluster size differs from the section's is refused.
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
    EXPECT_EQ(ReadLog(ReadAll(RecoveryPath())).records.size(), 1u);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), after);
}

// A file of the first format (the kept fixture: two commits, four sections) damaged anywhere is
// refused before any data file is touched and kept; the intact one then repairs the database.
TEST_F(Recovery, DamagedFilesOfTheFirstFormatAreRefusedAndKept) {
    const std::string from = std::string(RKV_TEST_DATA) + "/recovery-v1";
    std::filesystem::create_directories(dir.File("recovery"));
    std::filesystem::copy_file(from + "/objects.dat", Dat(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(from + "/objects.idx", Idx(), std::filesystem::copy_options::overwrite_existing);
    const auto complete = ReadAll(from + "/recovery/objects.dat");
    const auto files = Files();
    ASSERT_EQ(LE16(complete, 6), 1);
    ASSERT_EQ(LE32(complete, 8), 4u);
    const std::size_t first = 1044;  // the first commit's objects.dat: one run of one cluster
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
        int code;  // 0: any error
    } cases[] = {
        {"a data byte", [&](auto& f) { f[first + 1052 + 3] ^= 0x40; }, FT_ERR_RECOVERY_CORRUPT},
        {"the header magic", [](auto& f) { f[4] ^= 0x40; }, FT_ERR_RECOVERY_CORRUPT},
        {"a section magic", [&](auto& f) { f[first] ^= 0x40; }, FT_ERR_RECOVERY_CORRUPT},
        {"the mode byte", [](auto& f) { f[1] ^= 0x40; }, FT_ERR_RECOVERY_FORMAT},
        {"complete flag 2", [](auto& f) { f[6] = 2; }, 0},
        {"complete flag 0x0101", [](auto& f) { f[7] = 1; }, 0},
        {"checksum zeroed", [](auto& f) { PutLE32(f, 12, 0); }, 0},
        {"checksum changed", [](auto& f) { f[13] ^= 0x10; }, 0},
        {"both mode bytes 2", [](auto& f) { f[0] = f[1] = 2; }, 0},
        {"mode bytes differ", [](auto& f) { f[1] = 0; }, 0},
        {"section count raised", [](auto& f) { f[8] += 1; }, 0},
        {"section count lowered", [](auto& f) { f[8] -= 1; }, 0},
        {"cut inside the header", [](auto& f) { f.resize(600); }, 0},
        {"cut inside the sections", [](auto& f) { f.resize(f.size() > 64 ? f.size() - 64 : 0); }, FT_ERR_INCONSISTENT},
        {"a section naming a file outside the database, resealed",
         [&](auto& f) {
             std::fill(f.begin() + first + 16, f.begin() + first + 1044, 0);
             const std::string evil = dir.File("evil.dat");
             std::copy(evil.begin(), evil.end(), f.begin() + first + 16);
             Reseal(f);
         },
         FT_ERR_RECOVERY_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = complete;
        c.damage(broken);
        WriteAll(RecoveryPath(), broken);
        if (c.code != 0) {
            EXPECT_EQ(RecoverFresh(), c.code);
        } else {
            EXPECT_LT(RecoverFresh(), 0);
        }
        EXPECT_EQ(ReadAll(RecoveryPath()), broken);  // kept for repair by hand
        EXPECT_EQ(Files(), files);                   // no data file touched
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("evil.dat")));
    WriteAll(RecoveryPath(), complete);
    EXPECT_EQ(RecoverFresh(), 0);
    EXPECT_NE(Files(), files);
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

    // A file found once is looked for again when the recovery file moves: its commit is then
    // refused as well, before anything is written.
    OpenDb(1);
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 1, 1, Fill(DatSize, 1, 0x51).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    manager->RecoveryFileNameEx(OdString(elsewhere.Path().c_str()), 1);
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0x52).data()), 0);
    EXPECT_EQ(manager->Commit(0), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(manager->FailedState(), 0);
    EXPECT_FALSE(std::filesystem::exists(elsewhere.File("recovery/objects.dat")));
    std::vector<unsigned char> cluster2(DatSize);
    ASSERT_EQ(TbRead(dat, 2, 1, cluster2.data()), 0);
    EXPECT_EQ(cluster2, Fill(DatSize, 1, 2));
    ASSERT_EQ(TbRead(dat, 1, 1, cluster2.data()), 0);
    EXPECT_EQ(cluster2, Fill(DatSize, 1, 0x51));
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
    EXPECT_EQ(ReadLog(ReadAll(dir.File("captured"))).records.size(), 1u);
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
    const Log log = ReadLog(file);
    ASSERT_EQ(log.records.size(), 1u);
    ASSERT_EQ(log.records[0].sections.size(), 1u);
    const LogSection& s = log.records[0].sections[0];
    ASSERT_EQ(s.runs, 1u);  // one run
    EXPECT_EQ(s.firsts[0], 2u);
    EXPECT_EQ(s.counts[0], 5u);
    for (uint32_t c = 2; c <= 6; ++c) EXPECT_EQ(file[s.data + (c - 2) * DatSize], 0xC0 + c);
    const auto data = ReadAll(Dat());
    for (uint32_t c = 2; c <= 6; ++c) EXPECT_EQ(data[512 + (c - 1) * DatSize], 0xC0 + c);
}

// Records of a few runs and of many follow one another in one log, each whole with its own
// runs and bytes: the record's heads and pieces are laid out in room kept from the record
// before (given back past 64 KB of heads), its write vector comes from the stack up to 32
// pieces and from the heap beyond, in several calls past IOV_MAX pieces. Replay after a kill at
// the last commit point gives the files every commit made.
TEST_F(Recovery, RecordsOfFewAndOfManyRunsFollowEachOtherWhole) {
    struct Case {
        uint32_t runs;
        const char* what;
    };
    // One run gives 4 pieces (record head, section head, run, trailer), each run one more.
    const Case cases[] = {
        {1, "one run"},
        {29, "32 pieces: the stack's vector full"},
        {30, "33 pieces: a vector from the heap"},
        {2, "a few runs after more"},
        {1022, "1025 pieces: two calls"},
        {9000, "heads of 72 KB: room given back after the record"},
        {3, "a few runs in the room left"},
        {2100, "three calls"},
        {28, "31 pieces"},
    };
    // In a child, which the test kills once the last commit answered.
    auto commits = [&] {
        OpenDb(1);
        uint32_t next = 9, stamp = 0;
        ASSERT_EQ(manager->Begin(0), 1);
        ASSERT_EQ(TbGrow(dat, &next, 2 * 9000), 0);
        ASSERT_EQ(manager->Commit(0), 0);
        std::vector<unsigned char> model = ReadAll(Dat());
        std::size_t recordsBefore = ReadLog(ReadAll(RecoveryPath())).records.size();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Every other cluster from 2 on: runs that no neighbour joins.
            std::vector<std::vector<unsigned char>> written;
            ASSERT_EQ(manager->Begin(0), 1);
            for (uint32_t k = 0; k < c.runs; ++k) {
                written.push_back(Stamped(DatSize, 1, &stamp));
                ASSERT_EQ(TbWrite(dat, 2 + 2 * k, 1, written.back().data()), 0);
                std::copy(written.back().begin(), written.back().end(),
                          model.begin() + 512 + std::size_t{1 + 2 * k} * DatSize);
            }
            ASSERT_EQ(manager->Commit(0), 0);
            const auto file = ReadAll(RecoveryPath());
            const Log log = ReadLog(file);
            ASSERT_EQ(log.records.size(), recordsBefore + 1);
            recordsBefore = log.records.size();
            const LogRecord& record = log.records.back();
            ASSERT_EQ(record.sections.size(), 1u);
            const LogSection& section = record.sections[0];
            EXPECT_EQ(section.name, "objects.dat");
            ASSERT_EQ(section.runs, c.runs);
            for (uint32_t k = 0; k < c.runs; ++k) {
                ASSERT_EQ(section.firsts[k], 2 + 2 * k);
                ASSERT_EQ(section.counts[k], 1u);
                ASSERT_TRUE(std::equal(written[k].begin(), written[k].end(),
                                       file.begin() + section.data + std::size_t{k} * DatSize))
                    << "run " << k;
            }
            const std::size_t end = section.data + std::size_t{c.runs} * DatSize;
            ASSERT_EQ(record.length, (end - record.at + 7) / 8 * 8 + 8);
            EXPECT_TRUE(std::all_of(file.begin() + end, file.begin() + record.at + record.length - 8,
                                    [](unsigned char b) { return b == 0; }))
                << "the padding is zeros";
        }
        WriteAll(dir.File("model"), model);
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        commits();
        if (testing::Test::HasFailure()) std::_Exit(2);
        ::kill(::getpid(), SIGKILL);
    }
    // Whatever the writes in place left, replay gives the files the commits made.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed before its kill";
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(ReadAll(Dat()), ReadAll(dir.File("model")));
}

// A record whose sync failed may or may not be on disk: its commit is reported as failed, so
// its start is zeroed and the next commit's record takes its place and number. A crash after
// that replays the commits before and after it, never the failed one.
TEST_F(Recovery, ARecordWhoseSyncFailedIsNeverReplayed) {
    const auto base = Files();
    OpenDb(1);
    auto commit = [&](uint32_t cluster, unsigned char value) {
        EXPECT_EQ(manager->Begin(0), 1);
        EXPECT_EQ(TbWrite(dat, cluster, 1, Fill(DatSize, 1, value).data()), 0);
        return manager->Commit(0);
    };
    ASSERT_EQ(commit(2, 0x42), 0);
    const std::size_t second = 512 + ReadLog(ReadAll(RecoveryPath())).records[0].length;
    plan.failPoint = FT_POINT_SECTIONS_WRITTEN;
    EXPECT_EQ(commit(3, 0x43), -309);
    EXPECT_EQ(manager->FailedState(), 0);  // the record was made unusable: the database goes on
    const auto failed = ReadAll(RecoveryPath());
    EXPECT_EQ(ReadLog(failed).records.size(), 1u);
    EXPECT_TRUE(std::all_of(failed.begin() + second, failed.begin() + second + 24,
                            [](unsigned char c) { return c == 0; }));
    EXPECT_NE(failed[second + 24], 0);  // the rest of it was written
    ASSERT_EQ(commit(4, 0x44), 0);
    const auto log = ReadAll(RecoveryPath());
    const Log read = ReadLog(log);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].at, second);
    EXPECT_EQ(read.records[1].sequence, 2u);
    std::vector<unsigned char> back(DatSize);
    ASSERT_EQ(TbRead(dat, 3, 1, back.data()), 0);
    EXPECT_EQ(back[0], 3);
    CloseDb();
    // A power loss that kept none of the writes in place, with the log as it was after the
    // third commit (commits 1 and 3 come back) and right after the failed one (only the first).
    const struct {
        const std::vector<unsigned char>& log;
        unsigned char cluster3, cluster4;
    } losses[] = {{log, 3, 0x44}, {failed, 3, 4}};
    for (const auto& loss : losses) {
        WriteAll(Dat(), base.first);
        WriteAll(Idx(), base.second);
        std::filesystem::create_directories(dir.File("recovery"));
        WriteAll(RecoveryPath(), loss.log);
        ASSERT_EQ(RecoverFresh(), 0);
        const auto d = ReadAll(Dat());
        EXPECT_EQ(d[512 + 1 * DatSize], 0x42);
        EXPECT_EQ(d[512 + 2 * DatSize], loss.cluster3);
        EXPECT_EQ(d[512 + 3 * DatSize], loss.cluster4);
    }
}

// ---- Commits carried by the recovery file until the data files are synchronised ----

class CarriedCommits : public Recovery {
protected:
    using FilesState = std::pair<std::vector<unsigned char>, std::vector<unsigned char>>;
    static constexpr int Commits = 4;

    // Commit k of four: each changes a cluster an earlier one changed; the data file grows in
    // the second and the third, and the fourth writes into both grown parts. The commit is to
    // answer expected.
    void RunCommit(int k, int expected = 0) {
        struct Write {
            bool index;
            uint32_t cluster;
            unsigned char value;
        };
        struct Step {
            uint32_t growFrom, grow;
            std::vector<Write> writes;
        };
        const Step steps[Commits] = {
            {0, 0, {{false, 2, 0xA1}, {true, 2, 0xB1}}},
            {9, 2, {{false, 2, 0xA2}, {false, 10, 0xAA}}},
            {11, 3, {{false, 10, 0xA3}, {false, 13, 0xAD}, {true, 3, 0xB3}}},
            {0, 0, {{false, 2, 0xA4}, {false, 5, 0xA5}, {false, 12, 0xAC}, {true, 2, 0xB4}}}};
        const Step& step = steps[k - 1];
        ASSERT_EQ(manager->Begin(0), 1);
        if (step.grow) {
            uint32_t next = step.growFrom;
            ASSERT_EQ(TbGrow(dat, &next, step.grow), 0);
        }
        for (const Write& w : step.writes) {
            const uint32_t size = w.index ? IdxSize : DatSize;
            ASSERT_EQ(TbWrite(w.index ? idx : dat, w.cluster, 1, Fill(size, 1, w.value).data()), 0);
        }
        ASSERT_EQ(manager->Commit(0), expected);
    }

    // The files before and after each commit, run without a crash.
    void States() {
        base = Files();
        states = {base};
        OpenDb(1);
        for (int k = 1; k <= Commits; ++k) {
            RunCommit(k);
            states.push_back(Files());
        }
        CloseDb();
        ASSERT_EQ(states.back(), Files());
        Restore(base);
    }

    void Restore(const FilesState& files) {
        WriteAll(Dat(), files.first);
        WriteAll(Idx(), files.second);
    }

    // A child runs commits 1 .. last - 1 and dies at the planned point of commit last; the
    // commits are RunCommit's unless others are given.
    void CrashInCommit(int last, int point, uint32_t index,
                       const std::function<void(int)>& commit = nullptr) {
        Restore(base);
        std::filesystem::remove_all(dir.File("recovery"));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OpenDb(1);
            auto run = [&](int k) { commit ? commit(k) : RunCommit(k); };
            for (int k = 1; k < last; ++k) run(k);
            plan = HookPlan{};
            plan.killPoint = point;
            plan.killIndex = index;
            run(last);
            std::_Exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die at the planned point";
    }

    FilesState base;
    std::vector<FilesState> states;
};

// Killed at each point of a commit behind three carried ones, whatever part of the in-place
// writes since the file was last emptied reached the disk, recovery gives exactly the first
// three commits or all four: a cluster changed by several commits has its newest bytes, and the
// file has the size of the last commit that grew it.
TEST_F(CarriedCommits, CrashAtEveryPointOfALaterCommit) {
    States();
    struct Case {
        const char* what;
        int point;
        uint32_t index;
        int survive;  // the commits recovery keeps
    } cases[] = {{"the record written whole, not synchronised", FT_POINT_SECTIONS_WRITTEN, 0, 4},
                 {"right after the commit point", FT_POINT_COMMIT_POINT, 0, 4},
                 {"after the first in-place write", FT_POINT_IN_PLACE_WRITE, 1, 4},
                 {"all written in place", FT_POINT_IN_PLACE_DONE, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashInCommit(Commits, c.point, c.index);
        const FilesState left = Files();
        const auto recovery = ReadAll(RecoveryPath());
        ASSERT_EQ(ReadLog(recovery).records.size(), 4u);
        // A power loss keeps any part of the unsynchronised writes in place.
        const std::pair<const char*, FilesState> disks[] = {
            {"everything written", left},
            {"nothing since the file was emptied", states[0]},
            {"up to the second commit", states[2]},
            {"the data file of the third commit, the index of the first",
             {states[3].first, states[1].second}}};
        for (const auto& [what, disk] : disks) {
            SCOPED_TRACE(what);
            Restore(disk);
            WriteAll(RecoveryPath(), recovery);
            ASSERT_EQ(RecoverFresh(), 0);
            EXPECT_EQ(Files(), states[c.survive]);
            EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
        }
    }
}

// An in-place write of a commit behind carried ones fails: the database stops, the recovery
// file that announces all of them stays, and the next open completes every one.
TEST_F(CarriedCommits, FailedInPlaceWriteKeepsEveryCarriedCommit) {
    States();
    OpenDb(1);
    for (int k = 1; k < Commits; ++k) RunCommit(k);
    plan = HookPlan{};
    plan.failPoint = FT_POINT_IN_PLACE_WRITE;
    plan.failIndex = 1;
    RunCommit(Commits, -309);
    EXPECT_EQ(manager->SettleReset(), -309);  // nothing is emptied after the failure
    CloseDb();
    ASSERT_TRUE(std::filesystem::exists(RecoveryPath()));
    Restore(base);  // not even the carried commits reached the disk
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), states[Commits]);
}

// Four records in the log. Damage to any of the first three, with whole records of later numbers
// behind it, is damage after the fact: the file is refused and kept, no data file touched. The
// same damage to the last record is a tear: it is dropped and the first three commits stay.
TEST_F(CarriedCommits, ADamagedRecordInsideTheLogIsRefusedATornLastOneDropped) {
    States();
    CrashInCommit(Commits, FT_POINT_COMMIT_POINT, 0);
    const FilesState left = Files();
    const auto complete = ReadAll(RecoveryPath());
    const Log log = ReadLog(complete);
    ASSERT_EQ(log.records.size(), 4u);
    struct Damage {
        const char* what;
        std::function<void(std::vector<unsigned char>&, const LogRecord&)> apply;
    } damages[] = {
        {"a cluster byte", [](auto& f, const LogRecord& r) { f[r.sections[0].data + 3] ^= 0x40; }},
        {"a run's first cluster id", [](auto& f, const LogRecord& r) { f[r.sections[0].data - 8] ^= 0x40; }},
        {"the next cluster id", [](auto& f, const LogRecord& r) { f[r.sections[0].at + 8] ^= 0x40; }},
        {"the sequence number", [](auto& f, const LogRecord& r) { f[r.at + 16] ^= 0x01; }},
        {"the length", [](auto& f, const LogRecord& r) { f[r.at + 8] ^= 0x10; }},
        {"the magic", [](auto& f, const LogRecord& r) { f[r.at] ^= 0x01; }},
        {"the sum", [](auto& f, const LogRecord& r) { f[r.at + r.length - 8] ^= 0x01; }},
        {"the commit mark", [](auto& f, const LogRecord& r) { f[r.at + r.length - 1] ^= 0x01; }},
        {"zeros from the middle on", [](auto& f, const LogRecord& r) {
             std::fill_n(f.begin() + r.at + r.length / 2, r.length - r.length / 2, 0);
         }},
    };
    for (const Damage& d : damages) {
        for (std::size_t k = 0; k < log.records.size(); ++k) {
            SCOPED_TRACE(std::string(d.what) + " of record " + std::to_string(k + 1));
            Restore(left);
            auto broken = complete;
            d.apply(broken, log.records[k]);
            WriteAll(RecoveryPath(), broken);
            if (k + 1 < log.records.size()) {
                EXPECT_EQ(RecoverFresh(), FT_ERR_RECOVERY_CORRUPT);
                EXPECT_EQ(ReadAll(RecoveryPath()), broken);
                EXPECT_EQ(Files(), left);
            } else {
                ASSERT_EQ(RecoverFresh(), 0);
                EXPECT_EQ(Files(), states[Commits - 1]);
                EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
            }
        }
    }
    Restore(base);
    WriteAll(RecoveryPath(), complete);
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(Files(), states[Commits]);
}

// Commits of three eighths of the bound each: two are carried, the third first synchronises the
// data files and starts the log again, then writes its record at the log's start, over stale
// ones. Killed in that settle or after it, recovery gives the second commit's state or the
// third's.
TEST_F(CarriedCommits, PastTheBoundTheDataFilesAreSynchronisedFirst) {
    const uint32_t n = static_cast<uint32_t>(RECOVERY_CARRY_BYTES * 3 / 8 / DatSize);
    const uint64_t record = (24 + 16 + 11 + 8 + uint64_t{n} * DatSize + 7) / 8 * 8 + 8;
    auto bigCommit = [&](int k) {
        ASSERT_EQ(manager->Begin(0), 1);
        if (k == 1) {
            uint32_t next = 9;
            ASSERT_EQ(TbGrow(dat, &next, n), 0);
        }
        ASSERT_EQ(TbWrite(dat, 9, n, Fill(DatSize, n, static_cast<unsigned char>(0x10 + k)).data()),
                  0);
        ASSERT_EQ(manager->Commit(0), 0);
    };
    base = Files();
    states = {base};
    OpenDb(1);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        plan.seen.clear();
        bigCommit(k);
        states.push_back(Files());
        const auto settles = std::count(plan.seen.begin(), plan.seen.end(), FT_POINT_DATA_SYNCED);
        EXPECT_EQ(settles, k == 3 ? 1 : 0);
        EXPECT_EQ(manager->AnnouncedBytes(), (k == 2 ? 2 : 1) * record);
        const Log log = ReadLog(ReadAll(RecoveryPath()));
        ASSERT_EQ(log.records.size(), k == 2 ? 2u : 1u);
        EXPECT_EQ(log.records[0].sequence, uint64_t(k == 3 ? 3 : 1));
    }
    CloseDb();

    struct Case {
        const char* what;
        int point;
        int survive;
    } cases[] = {{"data files synchronised, the log not yet started again", FT_POINT_DATA_SYNCED, 2},
                 {"the log started again, nothing written", FT_POINT_LOG_RESTARTED, 2},
                 {"the third commit's record written over the stale ones", FT_POINT_SECTIONS_WRITTEN, 3},
                 {"the third commit's commit point", FT_POINT_COMMIT_POINT, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashInCommit(3, c.point, 0, bigCommit);
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(Files(), states[c.survive]);
        EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    }
}

// Whatever needs the data files durable makes the carried commits durable and starts the log
// again first, so that no later replay puts their older images over what follows.
TEST_F(CarriedCommits, WhatNeedsTheDataFilesDurableSettlesFirst) {
    base = Files();
    const auto write = Fill(DatSize, 1, 0x77);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool rewritten;  // dat cluster 2 holds 0x77 after it
    } cases[] = {
        {"a write outside a transaction",
         [&] { ASSERT_EQ(TbWrite(dat, 2, 1, write.data()), 0); }, true},
        {"a commit without a recovery file",
         [&] {
             manager->SetRecoveryMode(0);
             ASSERT_EQ(manager->Begin(0), 1);
             ASSERT_EQ(TbWrite(dat, 2, 1, write.data()), 0);
             ASSERT_EQ(manager->Commit(0), 0);
         },
         true},
        {"a backup", [&] { ASSERT_EQ(manager->ExternalBackup(1), 0); }, false},
        {"the index file closed", [&] { ASSERT_EQ(TbClose(&idx), 0); }, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore(base);
        std::filesystem::remove_all(dir.File("recovery"));
        OpenDb(1);
        RunCommit(1);
        RunCommit(2);
        ASSERT_GT(manager->AnnouncedBytes(), 0u);
        plan.seen.clear();
        c.act();
        EXPECT_EQ(std::count(plan.seen.begin(), plan.seen.end(), FT_POINT_DATA_SYNCED), 1);
        EXPECT_EQ(manager->AnnouncedBytes(), 0u);
        const auto recovery = ReadAll(RecoveryPath());
        const Log log = ReadLog(recovery);
        EXPECT_EQ(log.base, 3u);  // two records were written
        EXPECT_TRUE(log.records.empty());
        const FilesState files = Files();
        EXPECT_EQ(files.first[512 + DatSize], c.rewritten ? 0x77 : 0xA2);
        if (manager->IsExternalBackupRunning()) {
            ASSERT_EQ(manager->ExternalBackup(0), 0);
        }
        CloseDb();
        // The recovery file as it was when the process died right after: nothing is replayed.
        WriteAll(RecoveryPath(), recovery);
        ASSERT_EQ(RecoverFresh(), 0);
        EXPECT_EQ(Files(), files);
    }
}

// ---- Group commit ----

class GroupCommit : public Recovery {
protected:
    // One transaction of a caller: dat cluster 1 + k gets 0xC0 + k.
    int Gathered(uint32_t k) {
        EXPECT_EQ(manager->Begin(0), 2);
        EXPECT_EQ(TbWrite(dat, 1 + k, 1, Fill(DatSize, 1, static_cast<unsigned char>(0xC0 + k)).data()),
                  0);
        return manager->Commit(0);
    }
    unsigned char DatByte(const std::vector<unsigned char>& file, uint32_t cluster) {
        return file[512 + std::size_t{cluster - 1} * DatSize];
    }
};

// The transactions of a group wait, readable, until the group is full; then one outermost
// commit makes all of them durable.
TEST_F(GroupCommit, GatheredUntilFullThenDurableInOneCommit) {
    OpenDb(1);
    ASSERT_EQ(manager->SetCommitGroup(3), 0);
    const auto before = Files();
    for (uint32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        plan.seen.clear();
        EXPECT_EQ(Gathered(k), k < 3 ? 1 : 0);
        EXPECT_EQ(std::count(plan.seen.begin(), plan.seen.end(), FT_POINT_COMMIT_POINT),
                  k < 3 ? 0 : 1);
        EXPECT_EQ(manager->GetLevel(), k < 3 ? 1 : 0);
        EXPECT_EQ(manager->GatheredTransactions(), k < 3 ? k : 0u);
        if (k < 3) {
            EXPECT_EQ(Files(), before);
        }
        std::vector<unsigned char> back(DatSize);
        ASSERT_EQ(TbRead(dat, 1 + k, 1, back.data()), 0);
        EXPECT_EQ(back[0], 0xC0 + k);
    }
    const auto after = Files();
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(DatByte(after.first, 1 + k), 0xC0 + k);
    const Log log = ReadLog(ReadAll(RecoveryPath()));
    ASSERT_EQ(log.records.size(), 1u);  // one section: clusters 2 to 4 of objects.dat
    ASSERT_EQ(log.records[0].sections.size(), 1u);
    EXPECT_EQ(log.records[0].sections[0].firsts, std::vector<uint32_t>{2});
    EXPECT_EQ(log.records[0].sections[0].counts, std::vector<uint32_t>{3});
}

// An Abort reaches only the caller's own transaction, never the gathered ones, also when a
// caller aborts with none open; a Commit with none open is refused.
TEST_F(GroupCommit, AbortTouchesOnlyTheCallersTransaction) {
    OpenDb(1);
    ASSERT_EQ(manager->SetCommitGroup(5), 0);
    EXPECT_EQ(Gathered(1), 1);
    ASSERT_EQ(manager->Begin(0), 2);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0x22).data()), 0);
    ASSERT_EQ(TbWrite(dat, 3, 1, Fill(DatSize, 1, 0x33).data()), 0);
    EXPECT_EQ(manager->CommitGroup(), OdERR_INTERNAL);  // a transaction is open
    manager->Abort(0);
    manager->Abort(0);
    EXPECT_EQ(manager->GetLevel(), 1);
    EXPECT_EQ(manager->GatheredTransactions(), 1u);
    EXPECT_EQ(manager->Commit(0), -1);
    std::vector<unsigned char> back(2 * DatSize);
    ASSERT_EQ(TbRead(dat, 2, 2, back.data()), 0);
    EXPECT_EQ(back[0], 0xC1);
    EXPECT_EQ(back[DatSize], 3);
    ASSERT_EQ(manager->CommitGroup(), 0);
    EXPECT_EQ(manager->GetLevel(), 0);
    const auto files = Files();
    EXPECT_EQ(DatByte(files.first, 2), 0xC1);
    EXPECT_EQ(DatByte(files.first, 3), 3);
}

// Whatever needs the gathered transactions in the files makes the group durable first.
TEST_F(GroupCommit, WhatEndsTheGroup) {
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {{"asked", [&] { EXPECT_EQ(manager->CommitGroup(), 0); }},
                 {"a smaller group size", [&] { EXPECT_EQ(manager->SetCommitGroup(1), 0); }},
                 {"a file unregistered", [&] { EXPECT_EQ(TbClose(&idx), 0); }},
                 {"a backup", [&] {
                      EXPECT_EQ(manager->ExternalBackup(1), 0);
                      EXPECT_EQ(manager->ExternalBackup(0), 0);
                  }},
                 {"the end of the manager", [&] {
                      manager.reset();  // the files are still open and registered
                      EXPECT_EQ(TbClose(&dat), 0);
                      EXPECT_EQ(TbClose(&idx), 0);
                  }}};
    const auto base = Files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), base.first);
        OpenDb(1);
        ASSERT_EQ(manager->SetCommitGroup(4), 0);
        EXPECT_EQ(Gathered(1), 1);
        EXPECT_EQ(Gathered(2), 1);
        EXPECT_EQ(Files(), base);
        c.act();
        if (manager) {
            EXPECT_EQ(manager->GetLevel(), 0);
            EXPECT_EQ(manager->GatheredTransactions(), 0u);
        }
        const auto files = Files();
        EXPECT_EQ(DatByte(files.first, 2), 0xC1);
        EXPECT_EQ(DatByte(files.first, 3), 0xC2);
        CloseDb();
    }
}

// A crash loses the open group whole; once its commit point is passed, recovery keeps it whole.
TEST_F(GroupCommit, ACrashLosesTheOpenGroupWholeOrNothing) {
    const auto before = Files();
    struct Case {
        const char* what;
        uint32_t transactions;
        int killPoint;  // 0: the child kills itself after its transactions
        bool kept;
    } cases[] = {{"two of three gathered", 2, 0, false},
                 {"the log made for the group", 3, FT_POINT_LOG_GROWN, false},
                 {"the group's record written whole", 3, FT_POINT_SECTIONS_WRITTEN, true},
                 {"the group's commit point", 3, FT_POINT_COMMIT_POINT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), before.first);
        std::filesystem::remove_all(dir.File("recovery"));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OpenDb(1);
            manager->SetCommitGroup(3);
            plan.killPoint = c.killPoint;
            for (uint32_t k = 1; k <= c.transactions; ++k) Gathered(k);
            ::kill(::getpid(), SIGKILL);
            std::_Exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(RecoverFresh(), 0);
        const auto files = Files();
        if (!c.kept) {
            EXPECT_EQ(files, before);
        } else {
            for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(DatByte(files.first, 1 + k), 0xC0 + k);
        }
    }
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
            // Joined from the sums of the two pieces taken apart.
            const uint32_t second = odstore::Crc32Wide(p + cut, length - cut, 0);
            EXPECT_EQ(odstore::Crc32Combine(first, second, length - cut), whole);
        }
    }
    const unsigned char check[] = "123456789";
    EXPECT_EQ(odstore::Crc32Wide(check, 9, 0), 0xCBF43926u);
    EXPECT_EQ(odstore::Crc32Wide(nullptr, 5, 0x1234u), 0x1234u);
}

// A database directory as the current recovery-file format leaves it when the process dies at the
// commit point of its second transaction (the first written in place and still carried, nothing
// of the second written in place): made once by this code and kept, so that every later version
// of the recovery file still replays files written in this one. The first transaction wrote dat
// cluster 3 (0xC3) and idx cluster 4 (0xD4); the second is RunTransaction's.
TEST_F(Recovery, AFileOfTheFirstFormatIsReplayed) {
    const std::string from = std::string(RKV_TEST_DATA) + "/recovery-v1";
    std::filesystem::create_directories(dir.File("recovery"));
    std::filesystem::copy_file(from + "/objects.dat", Dat(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(from + "/objects.idx", Idx(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(from + "/recovery/objects.dat", RecoveryPath());
    ASSERT_EQ(RecoverFresh(), 0);
    // Cluster k of each file was made holding k; the transactions changed the rest.
    std::vector<unsigned char> wantDat(std::size_t{10} * DatSize), wantIdx(std::size_t{4} * IdxSize);
    for (uint32_t k = 1; k <= 10; ++k) std::fill_n(wantDat.begin() + (k - 1) * DatSize, DatSize, k);
    for (uint32_t k = 1; k <= 4; ++k) std::fill_n(wantIdx.begin() + (k - 1) * IdxSize, IdxSize, k);
    std::fill_n(wantDat.begin() + 1 * DatSize, DatSize, 0xA2);
    std::fill_n(wantDat.begin() + 2 * DatSize, DatSize, 0xC3);
    std::fill_n(wantDat.begin() + 4 * DatSize, 2 * DatSize, 0xA5);
    std::fill_n(wantDat.begin() + 9 * DatSize, DatSize, 0xAA);
    std::fill_n(wantIdx.begin() + 1 * IdxSize, IdxSize, 0xB2);
    std::fill_n(wantIdx.begin() + 3 * IdxSize, IdxSize, 0xD4);
    const auto d = ReadAll(Dat());
    const auto i = ReadAll(Idx());
    ASSERT_EQ(d.size(), 512 + wantDat.size());
    ASSERT_EQ(i.size(), 512 + wantIdx.size());
    // Cluster 9 came with the growth and was never written: its bytes are whatever growth gives.
    EXPECT_TRUE(std::equal(wantDat.begin(), wantDat.begin() + 8 * DatSize, d.begin() + 512));
    EXPECT_TRUE(std::equal(wantDat.begin() + 9 * DatSize, wantDat.end(), d.begin() + 512 + 9 * DatSize));
    EXPECT_TRUE(std::equal(wantIdx.begin(), wantIdx.end(), i.begin() + 512));
    // The database opens again, and the replay is not repeated over later changes.
    OpenDb(1);
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0x12).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    CloseDb();
    ASSERT_EQ(RecoverFresh(), 0);
    EXPECT_EQ(ReadAll(Dat())[512 + DatSize], 0x12);
}
