// Tree nodes held back inside transactions: written once when the manager settles the file,
// dropped with an aborted level, kept through nested levels, a reopen and a killed process.

#include "idxtest.h"

#include <odstore/ftrans.h>
#include <odtypes/odstring.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <set>

#include <sys/wait.h>

namespace {

uint64_t Value8(const std::vector<uint8_t>& k) {
    uint64_t v = 0;
    for (uint8_t b : k) v = v << 8 | b;
    return v;
}

class HeldNodes : public ZivTest {
protected:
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
    // Every key of the tree, after checking its invariants and its count.
    std::set<uint64_t> Keys() {
        IM* im = nullptr;
        EXPECT_EQ(ziv.IndexObject(slot, &im), 0);
        if (!im) return {};
        TreeReport report;
        CheckTree(im->desc, &report, true);
        std::set<uint64_t> keys;
        for (const auto& k : report.all) keys.insert(Value8(k));
        EXPECT_EQ(ziv.NumberOfEntries(slot), keys.size());
        return keys;
    }
    uint32_t Held() {
        IM* im = nullptr;
        return ziv.IndexObject(slot, &im) == 0 ? im->desc->reg.Held() : 0;
    }
    void OpenUnder(TransactionManager* tm, int16_t cacheSize) {
        uint16_t n = 0, k = 1;
        membdsc_t d;
        ASSERT_EQ(OpenFile(&n, tm), 0);
        ASSERT_EQ(ziv.SetCallback(nullptr), 0);
        ASSERT_EQ(ziv.ImOpen(number, nullptr, &k, &d, &slot, cacheSize), 0);
        ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);
    }
    void CloseFile() {
        if (cursor) ziv.CruDelete(&cursor);
        ASSERT_EQ(ziv.Close(), 0);
    }

    int16_t slot = -1;
    uint16_t number = 0;
    mimcru_t* cursor = nullptr;
};

}  // namespace

// Many splits and merges inside one transaction, with a node cache and without one (held nodes
// must outlive their last use then), committed, aborted and nested; the tree in memory and the
// tree read back from the file must be the expected one.
TEST_F(HeldNodes, TransactionsKeepTheTreeThroughCommitAbortNestingAndReopen) {
    for (const int16_t cacheSize : {int16_t{0}, int16_t{8000}}) {
        SCOPED_TRACE("cache " + std::to_string(cacheSize));
        std::filesystem::remove(path);
        std::set<uint64_t> expected;
        {
            FileTransactionManager tm;
            ASSERT_EQ(CreateFile(512, &tm), 0);
            ASSERT_EQ(ziv.SetCallback(nullptr), 0);
            ASSERT_EQ(NewIndex("held", 8, 0, 4, &slot, cacheSize), 0);
            number = ziv.Slot(slot)->number;
            ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);

            std::vector<uint64_t> order(2000);
            for (uint64_t i = 0; i < order.size(); ++i) order[i] = i * 3;
            std::shuffle(order.begin(), order.end(), std::mt19937(5));
            ASSERT_EQ(tm.Begin(0), 1);
            for (uint64_t v : order) {
                ASSERT_EQ(Insert(v), 0) << v;
                expected.insert(v);
            }
            // Changed nodes wait in memory until the commit settles the file.
            EXPECT_GT(Held(), 0u);
            EXPECT_EQ(Keys(), expected);
            ASSERT_EQ(tm.Commit(0), 0);
            EXPECT_EQ(Held(), 0u);

            ASSERT_EQ(tm.Begin(0), 1);
            for (uint64_t v = 10000; v < 11000; ++v) ASSERT_EQ(Insert(v), 0);
            for (uint64_t v = 0; v < 1500; v += 3) ASSERT_EQ(Remove(v), 0) << v;
            tm.Abort(0);
            EXPECT_EQ(Held(), 0u);
            EXPECT_EQ(Keys(), expected);

            ASSERT_EQ(tm.Begin(0), 1);
            for (uint64_t v = 0; v < 3000; v += 6) {
                ASSERT_EQ(Remove(v), 0) << v;
                expected.erase(v);
            }
            ASSERT_EQ(tm.Begin(1), 2);
            for (uint64_t v = 20000; v < 20700; ++v) {
                ASSERT_EQ(Insert(v), 0);
                expected.insert(v);
            }
            ASSERT_EQ(tm.Commit(1), 1);
            ASSERT_EQ(tm.Begin(1), 2);
            for (uint64_t v = 30000; v < 30300; ++v) ASSERT_EQ(Insert(v), 0);
            for (uint64_t v = 20000; v < 20300; ++v) ASSERT_EQ(Remove(v), 0);
            tm.Abort(1);
            EXPECT_EQ(Keys(), expected);
            ASSERT_EQ(tm.Commit(0), 0);
            EXPECT_EQ(Keys(), expected);
            CloseFile();
        }
        FileTransactionManager tm;
        OpenUnder(&tm, cacheSize);
        EXPECT_EQ(Keys(), expected);
        CloseFile();
    }
}

// A child inserting and deleting keys in durable transactions is killed in the middle of one;
// after recovery the tree is sound and holds exactly the committed transactions, the one in
// flight whole or not at all.
TEST_F(HeldNodes, KilledInTheMiddleOfTransactionsLosesNoCommittedKey) {
    const std::string base = std::filesystem::path(path).parent_path().string();
    {
        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(base.c_str()), 1);
        tm.SetRecoveryMode(1);
        ASSERT_EQ(CreateFile(512, &tm), 0);
        ASSERT_EQ(ziv.SetCallback(nullptr), 0);
        ASSERT_EQ(NewIndex("held", 8, 0, 4, &slot, 30), 0);
        number = ziv.Slot(slot)->number;
        CloseFile();
    }
    // Transaction t inserts 150 keys of its own and deletes half of those of t - 1.
    auto keysOf = [](uint32_t t) {
        std::vector<uint64_t> keys(150);
        for (uint64_t i = 0; i < keys.size(); ++i) keys[i] = (i * 104729 + t * 7) % 1000003 + t * 1000003ull;
        return keys;
    };
    auto expectedAfter = [&](uint32_t last) {
        std::set<uint64_t> keys;
        for (uint32_t t = 1; t <= last; ++t) {
            for (uint64_t k : keysOf(t)) keys.insert(k);
            if (t > 1) {
                const auto previous = keysOf(t - 1);
                for (std::size_t i = 0; i < previous.size(); i += 2) keys.erase(previous[i]);
            }
        }
        return keys;
    };
    uint32_t lastCommitted = 0;
    for (uint32_t round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint32_t from = lastCommitted;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            FileTransactionManager tm;
            tm.RecoveryFileNameEx(OdString(base.c_str()), 1);
            if (tm.Recover(OdString(base.c_str())) != 0) std::_Exit(3);
            tm.SetRecoveryMode(1);
            uint16_t n = 0, k = 1;
            membdsc_t d;
            if (OpenFile(&n, &tm) != 0 || ziv.SetCallback(nullptr) != 0 ||
                ziv.ImOpen(number, nullptr, &k, &d, &slot, 30) != 0 ||
                ziv.CruCreate(&cursor, slot) != 0)
                std::_Exit(4);
            for (uint32_t t = from + 1;; ++t) {
                if (tm.Begin(0) != 1) std::_Exit(5);
                for (uint64_t key : keysOf(t))
                    if (Insert(key) != 0) std::_Exit(6);
                if (t > 1) {
                    const auto previous = keysOf(t - 1);
                    for (std::size_t i = 0; i < previous.size(); i += 2)
                        if (Remove(previous[i]) != 0) std::_Exit(7);
                }
                if (tm.Commit(0) != 0) std::_Exit(8);
                if (::write(fds[1], &t, sizeof t) != sizeof t) std::_Exit(9);
            }
        }
        ::close(fds[1]);
        const uint32_t wanted = 1 + round % 3;
        uint32_t note = 0, got = 0;
        while (got < wanted && ::read(fds[0], &note, sizeof note) == sizeof note) {
            lastCommitted = note;
            ++got;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        while (::read(fds[0], &note, sizeof note) == sizeof note) lastCommitted = note;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
        ASSERT_EQ(got, wanted);

        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(base.c_str()), 1);
        ASSERT_EQ(tm.Recover(OdString(base.c_str())), 0);
        tm.SetRecoveryMode(1);
        OpenUnder(&tm, 30);
        const std::set<uint64_t> keys = Keys();
        if (keys != expectedAfter(lastCommitted)) {
            ASSERT_EQ(keys, expectedAfter(lastCommitted + 1));
            ++lastCommitted;
        }
        CloseFile();
    }
    EXPECT_GE(lastCommitted, 12u);
}
