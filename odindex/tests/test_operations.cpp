// Index changes logged as operations: an exclusive index file under a manager with a recovery
// file keeps its changed nodes held between checkpoints and logs inserts and deletes; a process
// killed at any step of commits, checkpoints and log restarts loses no answered commit and
// gains nothing else once the index replays what recovery left; operations that do not apply
// are refused and the log kept.

#include "idxtest.h"

#include <odstore/ftrans.h>
#include <odtypes/odstring.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/wait.h>

// The commit test hook of odstore (a test-only entry point).
using FtCommitHook = int (*)(int point, uint32_t index);
FtCommitHook FtSetCommitHook(FtCommitHook hook);

namespace {

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint64_t Value8(const std::vector<uint8_t>& k) {
    uint64_t v = 0;
    for (uint8_t b : k) v = v << 8 | b;
    return v;
}

// The child dies at this passing of any hook point (every write, sync, in-place write,
// checkpoint and restart of the log passes one).
uint32_t dieAt = 0;
uint32_t passed = 0;
int DieAtHook(int, uint32_t) {
    if (passed++ == dieAt) ::kill(::getpid(), SIGKILL);
    return 0;
}

constexpr uint16_t Exclusive = 0x103;

class OperationLogTest : public ZivTest {
protected:
    std::string Base() const { return std::filesystem::path(path).parent_path().string(); }
    void Prepare(FileTransactionManager& tm) {
        tm.RecoveryFileNameEx(OdString(Base().c_str()), 1);
        tm.SetRecoveryMode(1);
    }
    void MakeFile() {
        FileTransactionManager tm;
        Prepare(tm);
        ASSERT_EQ(CreateIndexFile(ziv, path, &types, Exclusive, 512, &tm), 0);
        ASSERT_EQ(ziv.SetCallback(nullptr), 0);
        ASSERT_EQ(NewIndex("ops", 8, 0, 4, &slot, 30), 0);
        number = ziv.Slot(slot)->number;
        ASSERT_EQ(ziv.Close(), 0);
    }
    // Recovery, then the file opened and hooked in (which replays): the hook's answer.
    int Open(FileTransactionManager& tm) {
        tm.RecoveryFileNameEx(OdString(Base().c_str()), 1);
        if (const int r = tm.Recover(OdString(Base().c_str()))) return r;
        tm.SetRecoveryMode(1);
        uint16_t n = 0;
        if (const int r = OpenIndexFile(ziv, path, &types, Exclusive, &n, &tm)) return r;
        if (const int r = ziv.SetCallback(nullptr)) return r;
        uint16_t k = 1;
        membdsc_t d;
        if (const int r = ziv.ImOpen(number, nullptr, &k, &d, &slot, 30)) return r;
        return ziv.CruCreate(&cursor, slot);
    }
    void Close() {
        if (cursor) ziv.CruDelete(&cursor);
        ziv.Close();
    }
    int Insert(uint64_t v) {
        const auto k = Key8(v);
        const uint32_t d = static_cast<uint32_t>(v);
        return ziv.Insert(slot, cursor, 8, k.data(), 4, reinterpret_cast<const uint8_t*>(&d));
    }
    int Remove(uint64_t v) {
        const auto k = Key8(v);
        const int r = ziv.Search(slot, cursor, 8, k.data(), nullptr, 0);
        return r != 0 ? r : ziv.Delete(cursor, 0);
    }
    std::set<uint64_t> Keys() { return KeysIn(slot); }
    std::set<uint64_t> KeysIn(int16_t s) {
        IM* im = nullptr;
        EXPECT_EQ(ziv.IndexObject(s, &im), 0);
        if (!im) return {};
        TreeReport report;
        CheckTree(im->desc, &report, true);
        std::set<uint64_t> keys;
        for (const auto& k : report.all) keys.insert(Value8(k));
        EXPECT_EQ(ziv.NumberOfEntries(s), keys.size());
        return keys;
    }

    int16_t slot = -1;
    uint16_t number = 0;
    mimcru_t* cursor = nullptr;
};

// Transaction t inserts 120 keys of its own, aborts a nested level of 30 more, and in a
// committed nested level deletes half of those of t - 1; every third is followed by a
// checkpoint.
std::vector<uint64_t> KeysOf(uint32_t t) {
    std::vector<uint64_t> keys(120);
    for (uint64_t i = 0; i < keys.size(); ++i) keys[i] = (i * 7919 + t * 13) % 100003 + t * 100003ull;
    return keys;
}

std::set<uint64_t> ExpectedAfter(uint32_t last) {
    std::set<uint64_t> keys;
    for (uint32_t t = 1; t <= last; ++t) {
        for (uint64_t k : KeysOf(t)) keys.insert(k);
        if (t > 1) {
            const auto previous = KeysOf(t - 1);
            for (std::size_t i = 0; i < previous.size(); i += 2) keys.erase(previous[i]);
        }
    }
    return keys;
}

}  // namespace

// A flush is what a copy of the database asks before it reads the files: the clusters held
// for the next checkpoint reach the file then, so that the file alone holds every commit.
TEST_F(OperationLogTest, AFlushWritesTheHeldClustersForACopy) {
    MakeFile();
    const auto fileBefore = ReadAll(path);
    std::set<uint64_t> all;
    std::vector<unsigned char> flushed;
    {
        FileTransactionManager tm;
        ASSERT_EQ(Open(tm), 0);
        for (uint32_t t = 1; t <= 2; ++t) {
            ASSERT_EQ(tm.Begin(0), 1);
            for (uint64_t k : KeysOf(t)) {
                ASSERT_EQ(Insert(k), 0);
                all.insert(k);
            }
            ASSERT_EQ(tm.Commit(0), 0);
        }
        ASSERT_EQ(ReadAll(path), fileBefore) << "the commits are held";
        ASSERT_EQ(ziv.Flush(), 0);
        flushed = ReadAll(path);
        EXPECT_NE(flushed, fileBefore);
        EXPECT_EQ(tm.AnnouncedBytes(), 0u) << "the log starts again";
        EXPECT_EQ(Keys(), all);
        Close();
    }
    // The file as a copy took it at the flush, opened on its own, holds every key.
    WriteAll(path, flushed);
    FileTransactionManager tm;
    ASSERT_EQ(Open(tm), 0);
    EXPECT_EQ(Keys(), all);
    Close();
}

// Commits keep the tree's nodes out of the file: what the log carries is operations, and the
// file changes at a checkpoint; the index reads the same before and after, and after a reopen.
TEST_F(OperationLogTest, CommitsHoldNodesAndLogOperationsUntilACheckpoint) {
    MakeFile();
    const auto fileBefore = ReadAll(path);
    std::set<uint64_t> all;
    {
        FileTransactionManager tm;
        ASSERT_EQ(Open(tm), 0);
        for (uint32_t t = 1; t <= 3; ++t) {
            ASSERT_EQ(tm.Begin(0), 1);
            for (uint64_t k : KeysOf(t)) {
                ASSERT_EQ(Insert(k), 0);
                all.insert(k);
            }
            ASSERT_EQ(tm.Commit(0), 0);
        }
        EXPECT_EQ(ReadAll(path), fileBefore);
        // 360 operations of 18 bytes, and 64 bytes of each record's frame, instead of nodes.
        EXPECT_LE(tm.AnnouncedBytes(), 360u * 18 + 3 * 64);
        EXPECT_EQ(Keys(), all);
        ASSERT_EQ(tm.SettleReset(), 0);
        EXPECT_NE(ReadAll(path), fileBefore);
        EXPECT_EQ(tm.AnnouncedBytes(), 0u);
        EXPECT_EQ(Keys(), all);
        Close();
    }
    FileTransactionManager again;
    ASSERT_EQ(Open(again), 0);
    EXPECT_EQ(Keys(), all);
    Close();
}

// A child storing through the index in durable transactions, nested levels and aborts among
// them, with checkpoints between, is killed at a different step each round; after recovery and
// the index's replay the tree is sound and holds the answered transactions, the one in flight
// whole or not at all.
TEST_F(OperationLogTest, AKillAtAnyStepKeepsTheAnsweredCommits) {
    MakeFile();
    uint32_t lastCommitted = 0;
    for (uint32_t round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint32_t from = lastCommitted;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            FileTransactionManager tm;
            if (Open(tm) != 0) std::_Exit(3);
            dieAt = 3 + round * 5;
            FtSetCommitHook(&DieAtHook);
            for (uint32_t t = from + 1;; ++t) {
                if (tm.Begin(0) != 1) std::_Exit(5);
                for (uint64_t key : KeysOf(t))
                    if (Insert(key) != 0) std::_Exit(6);
                if (tm.Begin(1) != 2) std::_Exit(5);
                for (uint64_t i = 0; i < 30; ++i)
                    if (Insert(900000000ull + t * 100 + i) != 0) std::_Exit(6);
                tm.Abort(1);
                if (tm.Begin(1) != 2) std::_Exit(5);
                if (t > 1) {
                    const auto previous = KeysOf(t - 1);
                    for (std::size_t i = 0; i < previous.size(); i += 2)
                        if (Remove(previous[i]) != 0) std::_Exit(7);
                }
                if (tm.Commit(1) != 1 || tm.Commit(0) != 0) std::_Exit(8);
                if (::write(fds[1], &t, sizeof t) != sizeof t) std::_Exit(9);
                if (t % 3 == 0 && tm.SettleReset() != 0) std::_Exit(10);
            }
        }
        ::close(fds[1]);
        uint32_t note = 0;
        while (::read(fds[0], &note, sizeof note) == sizeof note) lastCommitted = note;
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);

        FileTransactionManager tm;
        ASSERT_EQ(Open(tm), 0);
        const std::set<uint64_t> keys = Keys();
        if (keys != ExpectedAfter(lastCommitted)) {
            ASSERT_EQ(keys, ExpectedAfter(lastCommitted + 1));
            ++lastCommitted;
        }
        Close();
    }
    EXPECT_GE(lastCommitted, 10u);
}

// Operations that do not apply to the file (here: the file put back to a later state than the
// log's last checkpoint) are refused as a damaged recovery file is, and the log is kept: with
// the file as the checkpoint left it, the next open replays them.
TEST_F(OperationLogTest, OperationsThatDoNotApplyAreRefusedAndTheLogKept) {
    MakeFile();
    const std::string log = dir.File("recovery/objects.dat");
    const std::vector<unsigned char> checkpointed = ReadAll(path);
    std::vector<unsigned char> crashedLog, laterFile;
    {
        FileTransactionManager tm;
        ASSERT_EQ(Open(tm), 0);
        ASSERT_EQ(tm.Begin(0), 1);
        for (uint64_t k : KeysOf(1)) ASSERT_EQ(Insert(k), 0);
        ASSERT_EQ(tm.Commit(0), 0);
        crashedLog = ReadAll(log);  // as a crash now would leave it
        Close();
        laterFile = ReadAll(path);  // the keys in place
    }
    WriteAll(log, crashedLog);
    WriteAll(path, laterFile);
    {
        FileTransactionManager tm;
        EXPECT_EQ(Open(tm), FT_ERR_RECOVERY_CORRUPT);
        ziv.Close();
    }
    ASSERT_TRUE(std::filesystem::exists(log));
    WriteAll(path, checkpointed);
    FileTransactionManager tm;
    ASSERT_EQ(Open(tm), 0);
    const auto keys = KeysOf(1);
    EXPECT_EQ(Keys(), std::set<uint64_t>(keys.begin(), keys.end()));
    Close();
}

// A transaction that changes an index with duplicates logs nodes instead of operations, from
// that change to its end; the next transaction of the unique index alone logs operations again.
// Transactions of both kinds, the change of the duplicates index at the outer level, amid the
// unique index's inserts and deletes, and in an aborted nested level, are recovered exactly
// from the log a crash leaves over the file of the last checkpoint.
TEST_F(OperationLogTest, ATransactionWithDuplicatesLogsNodesAndTheNextOperationsAgain) {
    MakeFile();
    uint16_t dupNumber = 0;
    {
        FileTransactionManager tm;
        ASSERT_EQ(Open(tm), 0);
        int16_t dups = -1;
        ASSERT_EQ(NewIndex("dups", 8, IDX_FLAG_DUPLICATES, 4, &dups, 30), 0);
        dupNumber = ziv.Slot(dups)->number;
        Close();
    }
    const std::string log = dir.File("recovery/objects.dat");
    const std::vector<unsigned char> checkpointed = ReadAll(path);
    std::vector<unsigned char> crashedLog;
    std::set<uint64_t> unique, duplicates;
    {
        FileTransactionManager tm;
        ASSERT_EQ(Open(tm), 0);
        uint16_t k = 1;
        membdsc_t d;
        int16_t dups = -1;
        ASSERT_EQ(ziv.ImOpen(dupNumber, nullptr, &k, &d, &dups, 30), 0);
        mimcru_t* dupCursor = nullptr;
        ASSERT_EQ(ziv.CruCreate(&dupCursor, dups), 0);
        auto insertDup = [&](uint64_t v) {
            const auto key = Key8(v);
            const uint32_t datum = static_cast<uint32_t>(v);
            duplicates.insert(v);
            return ziv.Insert(dups, dupCursor, 8, key.data(), 4,
                              reinterpret_cast<const uint8_t*>(&datum));
        };
        auto insert = [&](const std::vector<uint64_t>& keys, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                ASSERT_EQ(Insert(keys[i]), 0);
                unique.insert(keys[i]);
            }
        };
        auto removeHalf = [&](const std::vector<uint64_t>& keys) {
            for (std::size_t i = 0; i < keys.size(); i += 2) {
                ASSERT_EQ(Remove(keys[i]), 0);
                unique.erase(keys[i]);
            }
        };
        // Operations only: a few bytes an operation.
        ASSERT_EQ(tm.Begin(0), 1);
        insert(KeysOf(1), 0, 120);
        ASSERT_EQ(tm.Commit(0), 0);
        const uint64_t first = tm.AnnouncedBytes();
        EXPECT_LE(first, 120u * 18 + 64);
        // The duplicates index changed amid the unique index's inserts and deletes.
        ASSERT_EQ(tm.Begin(0), 1);
        insert(KeysOf(2), 0, 60);
        ASSERT_EQ(insertDup(7), 0);
        insert(KeysOf(2), 60, 120);
        removeHalf(KeysOf(1));
        ASSERT_EQ(tm.Commit(0), 0);
        // ... and in a nested level that is aborted.
        ASSERT_EQ(tm.Begin(0), 1);
        insert(KeysOf(3), 0, 60);
        ASSERT_EQ(tm.Begin(1), 2);
        ASSERT_EQ(insertDup(8), 0);
        duplicates.erase(8);
        tm.Abort(1);
        insert(KeysOf(3), 60, 120);
        removeHalf(KeysOf(2));
        ASSERT_EQ(tm.Commit(0), 0);
        // Operations again, inserts and deletes.
        const uint64_t before = tm.AnnouncedBytes();
        EXPECT_GT(before - first, 2u * (240u * 18 + 64)) << "nodes, not operations";
        ASSERT_EQ(tm.Begin(0), 1);
        insert(KeysOf(4), 0, 120);
        removeHalf(KeysOf(3));
        ASSERT_EQ(tm.Commit(0), 0);
        EXPECT_LE(tm.AnnouncedBytes() - before, 180u * 18 + 64);
        EXPECT_EQ(Keys(), unique);
        EXPECT_EQ(KeysIn(dups), duplicates);
        crashedLog = ReadAll(log);  // as a crash now would leave it
        ziv.CruDelete(&dupCursor);
        Close();
    }
    WriteAll(log, crashedLog);
    WriteAll(path, checkpointed);
    FileTransactionManager tm;
    ASSERT_EQ(Open(tm), 0);
    EXPECT_EQ(Keys(), unique);
    uint16_t k = 1;
    membdsc_t d;
    int16_t dups = -1;
    ASSERT_EQ(ziv.ImOpen(dupNumber, nullptr, &k, &d, &dups, 30), 0);
    EXPECT_EQ(KeysIn(dups), duplicates);
    Close();
}
