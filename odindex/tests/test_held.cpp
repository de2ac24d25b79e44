// Tree nodes and duplicate chain nodes held back inside transactions: written once when the
// manager settles the file, dropped with an aborted level, kept through nested levels, a reopen
// and a killed process.

#include "idxtest.h"

#include <odstore/ftrans.h>
#include <odtypes/odstring.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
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

namespace {

// One index file of 4-byte keys with 12-byte duplicate data under its own manager, and the data
// it holds read back key by key.
struct DupChainFile {
    DupChainFile(const std::string& at, bool holdDuplicates, int16_t cacheSize) : path(at) {
        std::filesystem::remove(path);
        created = CreateIndexFile(ziv, path, &types, 0x3, 512, &tm);
        if (created == 0) created = ziv.SetCallback(nullptr);
        if (created == 0) ziv.File()->holdDupNodes = holdDuplicates;
        membdsc_t d = ByteKey(4);
        if (created == 0)
            created = ziv.ImCreate("dups", 498, 498, IDX_FLAG_DUPLICATES, 12, 1, &d, &slot,
                                   cacheSize);
        if (created == 0) created = ziv.CruCreate(&cursor, slot);
    }
    ~DupChainFile() { Close(); }
    void Close() {
        if (cursor) ziv.CruDelete(&cursor);
        if (ziv.File()) {
            EXPECT_EQ(ziv.Close(), 0);
        }
    }
    static std::vector<uint8_t> Key(uint32_t key) {
        return {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
    }
    // A datum whose duplicate order (bytes 9 down to 4) follows v.
    static std::vector<uint8_t> Datum(uint32_t v) {
        std::vector<uint8_t> d(12, 0);
        d[9] = static_cast<uint8_t>(v >> 16);
        d[8] = static_cast<uint8_t>(v >> 8);
        d[7] = static_cast<uint8_t>(v);
        d[1] = static_cast<uint8_t>(v * 7);
        return d;
    }
    int Add(uint32_t key, uint32_t v) {
        const auto k = Key(key);
        const auto d = Datum(v);
        return ziv.Insert(slot, cursor, 4, k.data(), 12, d.data());
    }
    int Remove(uint32_t key, uint32_t v) {
        const auto k = Key(key);
        const auto d = Datum(v);
        const int r = ziv.Search(slot, cursor, 4, k.data(), d.data(), 1);
        return r != 0 ? r : ziv.Delete(cursor, 0);
    }
    std::vector<std::vector<uint8_t>> Rows() { return KeyDatumRows(ziv, slot, cursor); }
    uint32_t Held() {
        IM* im = nullptr;
        return ziv.IndexObject(slot, &im) == 0 && im ? im->desc->reg.Held() : 0;
    }

    std::string path;
    OdTypeMgr types{5};
    FileTransactionManager tm;
    ZIV ziv;
    int created = -1;
    int16_t slot = -1;
    mimcru_t* cursor = nullptr;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every record of a block file by id, as the result of its read and the bytes read. A freed
// record's clusters keep bytes of whatever the file's cluster buffer held when it was tagged free
// (no reader looks at them), so a comparison of the records a file holds leaves them out.
std::vector<std::pair<int, std::vector<uint8_t>>> Records(const std::string& path) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    BlkOpenParam* p = new BlkOpenParam();
    p->modeFlags = 0x1;
    blkh_t* h = nullptr;
    const int opened = BlkOpen(&h, path.c_str(), p, nullptr);
    BlkFreeParam(nullptr, p);
    EXPECT_EQ(opened, 0);
    if (opened != 0) return out;
    const auto clusters = static_cast<uint32_t>(std::filesystem::file_size(path) / 512);
    for (uint32_t id = 1; id < clusters; ++id) {
        std::vector<uint8_t> bytes(4096);
        uint32_t length = 0;
        const int r = BlkRead(h, id, static_cast<uint32_t>(bytes.size()), bytes.data(), &length, 0);
        bytes.resize(r >= 0 ? length : 0);
        out.emplace_back(r, std::move(bytes));
    }
    EXPECT_EQ(BlkClose(h), 0);
    return out;
}

// The rows a model of (key, value) pairs stands for, in the index's order.
std::vector<std::vector<uint8_t>> ModelRows(const std::set<std::pair<uint32_t, uint32_t>>& model) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& [key, v] : model) {
        auto row = DupChainFile::Key(key);
        const auto d = DupChainFile::Datum(v);
        row.insert(row.end(), d.begin(), d.end());
        out.push_back(row);
    }
    return out;
}

// Runs the same transactions on a file whose chain nodes are held until the settle and on one
// that writes every change at once, with a node cache and without one (held nodes must outlive
// their last use then): five chains of several nodes grown in shuffled order and one inline
// datum, committed; chains grown (and, with removals, shrunk) and aborted; nested levels, an
// inner commit and an inner abort under an outer commit; with removals, a chain emptied back
// inline. Both answer as the model at every step and after a reopen; the files are compared at
// the end, whole without removals, by the records they hold with them.
void RunHeldAgainstDirect(bool removals) {
    IdxTempDir dir;
    for (const int16_t cacheSize : {int16_t{0}, int16_t{50}}) {
        SCOPED_TRACE("cache " + std::to_string(cacheSize));
        DupChainFile held(dir.File("held.idx"), true, cacheSize);
        DupChainFile direct(dir.File("direct.idx"), false, cacheSize);
        ASSERT_EQ(held.created, 0);
        ASSERT_EQ(direct.created, 0);
        std::set<std::pair<uint32_t, uint32_t>> model, begun;
        DupChainFile* files[] = {&held, &direct};
        const auto begin = [&](int level) {
            for (DupChainFile* f : files) ASSERT_EQ(f->tm.Begin(level), level + 1);
        };
        const auto commit = [&](int level) {
            for (DupChainFile* f : files) ASSERT_EQ(f->tm.Commit(level), level);
        };
        const auto abort = [&](int level) {
            for (DupChainFile* f : files) f->tm.Abort(level);
        };
        const auto add = [&](uint32_t key, uint32_t v) {
            for (DupChainFile* f : files) ASSERT_EQ(f->Add(key, v), 0) << key << " " << v;
            model.insert({key, v});
        };
        const auto remove = [&](uint32_t key, uint32_t v) {
            if (!removals) return;
            for (DupChainFile* f : files) ASSERT_EQ(f->Remove(key, v), 0) << key << " " << v;
            model.erase({key, v});
        };
        const auto same = [&](const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(held.Rows(), ModelRows(model));
            EXPECT_EQ(direct.Rows(), ModelRows(model));
        };

        std::vector<uint32_t> order(300);
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i * 5;
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
        begin(0);
        for (uint32_t key = 0; key < 5; ++key)
            for (uint32_t v : order) add(key, v + key);
        add(9, 1);
        // The chains' nodes wait in memory: more are held than the tree's nodes alone.
        EXPECT_GT(held.Held(), direct.Held());
        same("first transaction, open");
        commit(0);
        EXPECT_EQ(held.Held(), 0u);
        same("first transaction, committed");

        begun = model;
        begin(0);
        for (uint32_t v = 2000; v < 2200; ++v) add(1, v);
        for (uint32_t i = 0; i < 250; ++i) remove(2, order[i] + 2);
        abort(0);
        model = begun;
        EXPECT_EQ(held.Held(), 0u);
        same("aborted transaction");

        begin(0);
        for (uint32_t i = 0; i < 100; ++i) remove(3, order[i] + 3);
        add(3, 7000);
        begin(1);
        for (uint32_t v = 5000; v < 5100; ++v) add(5, v);
        add(3, 7001);
        commit(1);
        same("inner level committed");
        begun = model;
        begin(1);
        for (uint32_t v : order) remove(4, v + 4);
        for (uint32_t v = 6000; v < 6050; ++v) add(4, v);
        add(0, 7002);
        abort(1);
        model = begun;
        same("inner level aborted");
        commit(0);
        same("outer level committed");

        if (removals) {
            begin(0);
            for (uint32_t i = 1; i < order.size(); ++i) remove(0, order[i]);
            commit(0);
            same("chain back inline");
        }

        const uint16_t number = held.ziv.Slot(held.slot)->number;
        held.Close();
        direct.Close();
        if (removals) {
            const auto heldRecords = Records(held.path);
            ASSERT_FALSE(heldRecords.empty());
            EXPECT_TRUE(heldRecords == Records(direct.path)) << "the records differ";
        } else {
            const auto heldBytes = FileBytes(held.path);
            ASSERT_FALSE(heldBytes.empty());
            EXPECT_TRUE(heldBytes == FileBytes(direct.path)) << "the files differ";
        }

        // Read back from the file alone.
        FileTransactionManager tm;
        ZIV reopened;
        OdTypeMgr types{5};
        uint16_t n = 0, k = 1;
        membdsc_t d;
        int16_t slot = -1;
        ASSERT_EQ(OpenIndexFile(reopened, held.path, &types, 0x3, &n, &tm), 0);
        ASSERT_EQ(reopened.SetCallback(nullptr), 0);
        ASSERT_EQ(reopened.ImOpen(number, nullptr, &k, &d, &slot, cacheSize), 0);
        mimcru_t* c = nullptr;
        ASSERT_EQ(reopened.CruCreate(&c, slot), 0);
        EXPECT_EQ(KeyDatumRows(reopened, slot, c), ModelRows(model));
        reopened.CruDelete(&c);
        EXPECT_EQ(reopened.Close(), 0);
    }
}

}  // namespace

// Chain nodes held until the settle: the file ends byte for byte as the file that wrote every
// change of its chains at once.
TEST(HeldDuplicateNodes, ChainsGrownInTransactionsEndAsTheFileWrittenAtEveryChange) {
    RunHeldAgainstDirect(false);
}

// With data removed, chain nodes emptied and freed while held: the same answers and the same
// records in the file.
TEST(HeldDuplicateNodes, ChainsShrunkAndFreedInTransactionsHoldTheRecordsWrittenAtEveryChange) {
    RunHeldAgainstDirect(true);
}
