// Shadow blocks, transaction levels and the transaction manager's rules.

#include "../../odbasics/tests/memconfig.h"
#include "dbfixture.h"

#include <odsys/odlog.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace {

class CountingCallback : public TransactionCallback {
public:
    explicit CountingCallback(std::string* events) : events(events) {}
    int Started() override { *events += "S"; return 0; }
    int Committed() override { *events += "C"; return 0; }
    int Aborted() override { *events += "A"; return 0; }
    std::string* events;
};

std::vector<std::pair<uint32_t, uint32_t>> Runs(tbh_t* file) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    tFileBlockList& blocks = file->transaction->Top()->blocks;
    for (uint32_t i = 0; i < blocks.GetCount(); ++i)
        runs.emplace_back(blocks.At(i)->first, blocks.At(i)->count);
    return runs;
}

}  // namespace

class Transactions : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        config.Set("debug/enableLogFile", "1");
        config.Set("debug/logFile", dir.File("event.log"));
        log = new OdLog;
        previousLog = OdLog::SetLog(log);
    }
    void TearDown() override {
        DbFixture::TearDown();
        OdLog::SetLog(previousLog);
        delete log;
    }
    std::string EventLog() {
        log->flush();
        const auto bytes = ReadAll(dir.File("event.log"));
        return std::string(bytes.begin(), bytes.end());
    }
    OdMemConfig config;
    OdMemConfigInstall installed{config};
    OdLog* log = nullptr;
    OdLog* previousLog = nullptr;
};

// A write of bytes the file holds already needs no shadow where the level sees the file below
// (and the handle's cache has the clusters); a level above other shadows always takes one.
TEST_F(Transactions, ClustersWrittenUnchangedNeedNoShadow) {
    OpenDb(1);
    std::vector<unsigned char> file(std::size_t{8} * DatSize);
    ASSERT_EQ(TbRead(dat, 1, 8, file.data()), 0);  // cluster k holds bytes k
    std::vector<unsigned char> image = file;
    auto set = [&](uint32_t cluster, unsigned char value) {
        std::fill_n(image.begin() + std::size_t{cluster - 1} * DatSize, DatSize, value);
    };
    ASSERT_EQ(manager->Begin(0), 1);
    set(3, 0xA3);
    set(6, 0xA6);
    set(7, 0xA7);
    ASSERT_EQ(TbWrite(dat, 1, 8, image.data()), 0);
    EXPECT_EQ(Runs(dat), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}, {6, 2}}));
    // Back to the file's bytes inside the transaction: the shadow takes them.
    set(3, 3);
    ASSERT_EQ(TbWrite(dat, 3, 1, image.data() + 2 * DatSize), 0);
    std::vector<unsigned char> back(image.size());
    ASSERT_EQ(TbRead(dat, 1, 8, back.data()), 0);
    EXPECT_EQ(back, image);

    // A nested level over the shadows compares nothing: cluster 6 back to the file's bytes
    // must shadow the level's shadow.
    ASSERT_EQ(manager->Begin(1), 2);
    set(6, 6);
    ASSERT_EQ(TbWrite(dat, 6, 1, image.data() + 5 * DatSize), 0);
    EXPECT_EQ(Runs(dat), (std::vector<std::pair<uint32_t, uint32_t>>{{6, 1}}));
    ASSERT_EQ(manager->Commit(1), 1);
    ASSERT_EQ(TbRead(dat, 1, 8, back.data()), 0);
    EXPECT_EQ(back, image);
    ASSERT_EQ(manager->Commit(0), 0);
    CloseDb();
    const auto bytes = ReadAll(Dat());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + 512));

    // Clusters never read are not in the cache: they are shadowed as before.
    OpenDb(1);
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 1, 2, image.data()), 0);
    EXPECT_EQ(Runs(dat), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}));
    ASSERT_EQ(manager->Commit(0), 0);
}

TEST_F(Transactions, ShadowBlocksMergeIntoRuns) {
    MakeFile(dir.File("objects.big"), 64, 40);
    manager = std::make_unique<FileTransactionManager>();
    tbh_t* big = nullptr;
    ASSERT_EQ(TbOpen(&big, dir.File("objects.big").c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
    ASSERT_EQ(manager->Begin(0), 1);
    FileTransaction* root = big->transaction;
    EXPECT_EQ(root->Top(), root);  // Begin (0) makes no level

    ASSERT_EQ(TbWrite(big, 10, 10, Fill(64, 10, 0xA1).data()), 0);
    EXPECT_EQ(Runs(big), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 10}}));
    EXPECT_EQ(root->shadowClusters, 10u);

    ASSERT_EQ(TbWrite(big, 5, 10, Fill(64, 10, 0xB2).data()), 0);
    EXPECT_EQ(Runs(big), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 15}}));
    EXPECT_EQ(root->shadowClusters, 15u);
    std::vector<unsigned char> back(64 * 15);
    ASSERT_EQ(TbRead(big, 5, 15, back.data()), 0);
    EXPECT_EQ(back[0], 0xB2);
    EXPECT_EQ(back[64 * 9], 0xB2);    // cluster 14: new data
    EXPECT_EQ(back[64 * 10], 0xA1);   // cluster 15: the first write's data
    EXPECT_EQ(back[64 * 14], 0xA1);

    ASSERT_EQ(TbWrite(big, 1, 30, Fill(64, 30, 0xC3).data()), 0);
    EXPECT_EQ(Runs(big), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 30}}));
    EXPECT_EQ(root->shadowClusters, 30u);

    ASSERT_EQ(TbWrite(big, 12, 2, Fill(64, 2, 0xD4).data()), 0);
    EXPECT_EQ(Runs(big), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 30}}));
    EXPECT_EQ(root->shadowClusters, 30u);
    EXPECT_EQ(manager->MemoryInUse(0, 0), 30u * 64);

    const std::string events = EventLog();
    EXPECT_NE(events.find("INFO: AddBlocks, particular overwrite of 10[10] with 5[10], replaced with :5[15]\n"),
              std::string::npos) << events;
    EXPECT_NE(events.find("INFO: AddBlocks, complete overwrite of 5[15] with 1[30]\n"), std::string::npos)
        << events;

    // Nothing reached the file before the commit.
    const auto before = ReadAll(dir.File("objects.big"));
    EXPECT_EQ(before[512 + 64 * 11], 12);
    ASSERT_EQ(manager->Commit(0), 0);
    const auto after = ReadAll(dir.File("objects.big"));
    EXPECT_EQ(after[512 + 64 * 11], 0xD4);
    EXPECT_EQ(after[512 + 64 * 29], 0xC3);
    EXPECT_EQ(after[512 + 64 * 30], 31);
    TbClose(&big);
}

TEST_F(Transactions, ReadSplitsBetweenShadowAndFile) {
    OpenDb(0);
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 3, 1, Fill(DatSize, 1, 0xEE).data()), 0);
    std::vector<unsigned char> back(DatSize * 5);
    ASSERT_EQ(TbRead(dat, 1, 5, back.data()), 0);
    const unsigned char expected[] = {1, 2, 0xEE, 4, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(back[DatSize * k], expected[k]) << k;
    EXPECT_EQ(dat->transaction->_Seek(0, 1), TB_ERR_CLUSTER_ZERO);
    EXPECT_EQ(TbSeek(dat, 9, 1), TB_ERR_AT_END);
    EXPECT_EQ(dat->transaction->Top()->position, 9u);
    manager->Abort(0);
}

TEST_F(Transactions, GrowthIsNotedAndDoneAtCommit) {
    OpenDb(0);
    ASSERT_EQ(manager->Begin(0), 1);
    uint32_t expected = 5;
    EXPECT_EQ(TbGrow(dat, &expected, 5), TB_ERR_GROW_AT);
    EXPECT_EQ(expected, 9u);
    EXPECT_EQ(TbGrow(dat, &expected, 5), 0);
    EXPECT_EQ(dat->transaction->lastCluster, 13u);
    EXPECT_EQ(dat->transaction->grown, 1);
    EXPECT_EQ(ReadAll(Dat()).size(), 512u + 8 * DatSize);  // the file is untouched
    ASSERT_EQ(TbWrite(dat, 13, 1, Fill(DatSize, 1, 0x77).data()), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    const auto bytes = ReadAll(Dat());
    ASSERT_EQ(bytes.size(), 512u + 13 * DatSize);
    EXPECT_EQ(bytes[512 + 12 * DatSize], 0x77);
}

TEST_F(Transactions, LevelRulesAndNotifications) {
    OpenDb(0);
    std::string events;
    TbSetCallback(dat, new CountingCallback(&events));
    EXPECT_EQ(manager->Commit(0), -1);
    manager->Abort(0);  // at level 0: nothing
    EXPECT_EQ(events, "");

    EXPECT_EQ(manager->Begin(0), 1);
    EXPECT_EQ(events, "S");
    EXPECT_EQ(manager->Begin(0), 2);   // shares the level below: no notification
    EXPECT_EQ(manager->Commit(0), 1);
    EXPECT_EQ(events, "S");
    EXPECT_EQ(dat->transaction->Top(), dat->transaction);

    EXPECT_EQ(manager->Begin(1), 2);   // a level of its own, notified even though not outermost
    EXPECT_EQ(events, "SS");
    EXPECT_NE(dat->transaction->Top(), dat->transaction);
    EXPECT_EQ(TbTransactionLevel(dat), 2);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0x22).data()), 0);
    manager->Abort(1);                 // throws away only its own level
    EXPECT_EQ(events, "SSA");
    EXPECT_EQ(dat->transaction->Top(), dat->transaction);
    std::vector<unsigned char> back(DatSize);
    ASSERT_EQ(TbRead(dat, 2, 1, back.data()), 0);
    EXPECT_EQ(back[0], 2);

    EXPECT_EQ(manager->Begin(1), 2);
    ASSERT_EQ(TbWrite(dat, 2, 1, Fill(DatSize, 1, 0x33).data()), 0);
    EXPECT_EQ(manager->Commit(1), 1);  // merged into the level below
    EXPECT_EQ(events, "SSASC");
    EXPECT_EQ(Runs(dat), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}}));

    EXPECT_EQ(manager->Begin(0), 2);
    manager->Abort(0);                 // drops every change of the transaction, level 1 stays
    EXPECT_EQ(manager->GetLevel(), 1);
    EXPECT_EQ(events, "SSASCA");
    EXPECT_TRUE(Runs(dat).empty());
    EXPECT_EQ(manager->Commit(0), 0);
    EXPECT_EQ(ReadAll(Dat())[512 + DatSize], 2);  // nothing was left to write
}

TEST_F(Transactions, MemoryInUseCountsRootAndTop) {
    OpenDb(0);
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(dat, 1, 2, Fill(DatSize, 2, 1).data()), 0);         // root: 2 clusters
    ASSERT_EQ(manager->Begin(1), 2);
    ASSERT_EQ(TbWrite(idx, 1, 1, Fill(IdxSize, 1, 1).data()), 0);         // level 2
    ASSERT_EQ(manager->Begin(1), 3);
    ASSERT_EQ(TbWrite(dat, 3, 1, Fill(DatSize, 1, 1).data()), 0);         // level 3
    EXPECT_EQ(manager->MemoryInUse(0, 0), 2 * DatSize + DatSize);
    EXPECT_EQ(manager->MemoryInUse(1, 0), 2 * DatSize + DatSize + IdxSize);
    manager->Abort(1);
    manager->Abort(1);
    manager->Abort(0);
    EXPECT_EQ(manager->MemoryInUse(1, 0), 0u);
}

// The transactions switch is read at the first Begin of the process: this case runs in a process
// of its own (a suite of its own, and the test runner starts a process per suite).
using TransactionsSwitchedOff = Transactions;
TEST_F(TransactionsSwitchedOff, WritesGoStraightToFiles) {
    config.Set("debug/transactions", "false");
    OpenDb(0);
    EXPECT_EQ(manager->Begin(0), 0);
    ASSERT_EQ(TbWrite(dat, 1, 1, Fill(DatSize, 1, 0x5A).data()), 0);
    EXPECT_EQ(ReadAll(Dat())[512], 0x5A);
    EXPECT_EQ(manager->Commit(0), 0);
    EXPECT_EQ(manager->ExternalBackup(1), FT_ERR_BACKUP_FAULT);
    EXPECT_EQ(manager->IsExternalBackupRunning(), 0);
}

TEST_F(Transactions, CloseUnregisteredAndInsideTransaction) {
    OpenDb(0);
    tbh_t* other = nullptr;
    MakeFile(dir.File("other"), 64, 1);
    ASSERT_EQ(_TbOpen(&other, dir.File("other").c_str(), 0x3, nullptr, nullptr), 0);
    EXPECT_EQ(manager->Close(other), -1);
    _TbClose(&other);

    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(TbWrite(idx, 1, 1, Fill(IdxSize, 1, 0x99).data()), 0);
    EXPECT_EQ(TbClose(&idx), 0);  // drops the uncommitted change and closes the file
    EXPECT_EQ(idx, nullptr);
    EXPECT_EQ(manager->Commit(0), 0);
    EXPECT_EQ(ReadAll(Idx())[512], 1);
}

// Reads and writes through stacked levels find the right shadow run among many: writes of runs
// that overlap, join and split the level's runs (some with the file's own bytes, which may take
// no shadow), reads of ranges, cluster-by-cluster walks forward and backward, nested levels
// committed or aborted and outermost transactions committed or aborted, all checked against a
// plain image of every level.
// The list reads its elements in place (At, Find) from an address it takes after each change:
// every change of the list, through its own calls or the sorted list's, moves front room, the
// memory file or the elements, and the answers must follow the list as it is.
TEST(FileBlockList, ReadsFollowEveryKindOfChange) {
    tFileBlockList list(2);
    std::vector<std::unique_ptr<tFileBlock>> owned;
    std::vector<tFileBlock*> model;  // the list's elements in order
    auto block = [&](uint32_t first) {
        owned.push_back(std::make_unique<tFileBlock>(first, nullptr, 2, 16, 0));
        return owned.back().get();
    };
    auto check = [&](const std::string& where) {
        ASSERT_EQ(list.GetCount(), model.size()) << where;
        for (uint32_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(list.At(i), model[i]) << where << " at " << i;
            uint32_t index = 0;
            ASSERT_EQ(list.Find(model[i]->first + 1, &index), model[i]) << where << " find " << i;
            ASSERT_EQ(index, i) << where;
            ASSERT_EQ(list.Find(model[i]->first + 2, &index), nullptr) << where << " gap " << i;
            ASSERT_EQ(index, i + 1) << where;
        }
        ASSERT_EQ(list.At(static_cast<uint32_t>(model.size())), nullptr) << where;
    };
    // Ascending firsts 10, 20, ... inserted at the end, then at the front (front room opens),
    // in the middle, updated, deleted from the front (the elements move back to the start).
    for (uint32_t k = 50; k < 90; ++k) {
        tFileBlock* b = block(k * 10);
        ASSERT_EQ(list.Insert(list.GetCount(), &b), 0);
        model.push_back(b);
    }
    check("appended");
    for (uint32_t k = 49; k >= 10; --k) {
        tFileBlock* b = block(k * 10);
        ASSERT_EQ(list.Insert(0, &b), 0);
        model.insert(model.begin(), b);
    }
    check("inserted in front");
    {
        tFileBlock* b = block(905);
        uint32_t index = 0;
        ASSERT_EQ(list.SortedInsert(&b, &index, 0, 1), 0);
        model.insert(model.begin() + index, b);
        ASSERT_EQ(model[index - 1]->first, 890u);
    }
    check("sorted insert");
    {
        tFileBlock* b = block(300);
        ASSERT_EQ(list.Update(20, &b), 0);
        model[20] = b;
    }
    check("updated");
    for (int k = 0; k < 60; ++k) {
        ASSERT_EQ(list.Delete(0, 1), 0);
        model.erase(model.begin());
    }
    check("deleted from the front");
    ASSERT_EQ(list.SizeSet(200), 0);
    check("grown");
    {
        auto* place = static_cast<unsigned char*>(list.PrepareInsert(1));
        ASSERT_NE(place, nullptr);
        tFileBlock* b = block(model[0]->first + 5);
        std::memcpy(place, &b, sizeof b);
        model.insert(model.begin() + 1, b);
    }
    check("prepared insert");
    ASSERT_EQ(list.Clear(), 0);
    model.clear();
    check("cleared");
    uint32_t index = 7;
    EXPECT_EQ(list.Find(100, &index), nullptr);
    EXPECT_EQ(index, 0u);
}

// Find remembers where it answered last and tries there first, a miss as well as a hit. Every
// answer (the run and the place) must be the one a walk over the list gives, whatever the order
// of the looks and whatever the list gained in between: adjacent runs, gaps of one cluster and
// more, runs inserted into the gaps in ascending order as a level's writes insert them.
TEST(FileBlockList, FindAnswersAsAWalkOverTheRuns) {
    struct Case {
        const char* name;
        int order;  // 0 ascending, 1 descending, 2 random, 3 ascending with inserts into gaps
    };
    const Case cases[] = {{"ascending", 0}, {"descending", 1}, {"random", 2},
                          {"ascending with inserts", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(31);
        tFileBlockList list(2);
        std::vector<std::unique_ptr<tFileBlock>> owned;
        std::vector<tFileBlock*> model;
        uint32_t next = 3;
        for (int k = 0; k < 60; ++k) {
            const uint32_t count = 1 + random() % 3;
            owned.push_back(std::make_unique<tFileBlock>(next, nullptr, count, 16, 0));
            tFileBlock* b = owned.back().get();
            ASSERT_EQ(list.Insert(list.GetCount(), &b), 0);
            model.push_back(b);
            next += count + (k % 4 == 0 ? 0 : random() % 4);  // adjacent runs now and then
        }
        auto walk = [&](uint32_t cluster, uint32_t* index) -> tFileBlock* {
            uint32_t i = 0;
            while (i < model.size() && model[i]->End() <= cluster) ++i;
            *index = i;
            return i < model.size() && model[i]->first <= cluster ? model[i] : nullptr;
        };
        std::vector<uint32_t> looks;
        for (uint32_t cluster = 0; cluster < next + 3; ++cluster) looks.push_back(cluster);
        if (c.order == 1) std::reverse(looks.begin(), looks.end());
        if (c.order == 2) std::shuffle(looks.begin(), looks.end(), random);
        for (uint32_t cluster : looks) {
            uint32_t expectedIndex = 0, index = 0;
            tFileBlock* expected = walk(cluster, &expectedIndex);
            ASSERT_EQ(list.Find(cluster, &index), expected) << "cluster " << cluster;
            ASSERT_EQ(index, expectedIndex) << "cluster " << cluster;
            if (c.order == 3 && !expected && index < model.size() && cluster % 3 == 0) {
                // A run of one cluster into the gap, where the answer placed it.
                owned.push_back(std::make_unique<tFileBlock>(cluster, nullptr, 1, 16, 0));
                tFileBlock* b = owned.back().get();
                ASSERT_EQ(list.Insert(index, &b), 0);
                model.insert(model.begin() + index, b);
            }
        }
    }
}

TEST_F(DbFixture, ShadowLookupsFollowAModelOverNestedLevels) {
    constexpr uint32_t Cs = 64, Clusters = 300;
    const std::string path = dir.File("objects.big");
    MakeFile(path, Cs, Clusters);
    manager = std::make_unique<FileTransactionManager>();
    tbh_t* big = nullptr;
    ASSERT_EQ(TbOpen(&big, path.c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
    using Image = std::vector<unsigned char>;
    Image file(std::size_t{Cs} * Clusters);
    ASSERT_EQ(TbRead(big, 1, Clusters, file.data()), 0);  // cluster k holds bytes k
    std::mt19937 random(22);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    auto at = [&](Image& image, uint32_t cluster) { return image.data() + std::size_t{cluster - 1} * Cs; };
    uint32_t stamp = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<Image> levels{file};  // levels.back(): what reads through the top must see
        ASSERT_EQ(manager->Begin(0), 1);
        uint32_t lastEnd = 1;
        for (int step = 0; step < 600; ++step) {
            Image& view = levels.back();
            const uint32_t op = pick(0, 19);
            if (op < 10) {
                // A run next to the previous one (runs join), or anywhere (runs split, overlap).
                const uint32_t count = pick(1, 12);
                uint32_t first = op < 4 && lastEnd + count <= Clusters + 1 ? lastEnd : pick(1, Clusters - count + 1);
                Image source(std::size_t{count} * Cs);
                if (op == 9)
                    std::memcpy(source.data(), at(file, first), source.size());
                else
                    source = Stamped(Cs, count, &stamp);
                ASSERT_EQ(TbWrite(big, first, count, source.data()), 0) << round << "/" << step;
                std::memcpy(at(view, first), source.data(), source.size());
                lastEnd = first + count;
            } else if (op < 14) {
                const uint32_t count = pick(1, 40);
                const uint32_t first = pick(1, Clusters - count + 1);
                Image back(std::size_t{count} * Cs);
                ASSERT_EQ(TbRead(big, first, count, back.data()), 0);
                ASSERT_TRUE(std::equal(back.begin(), back.end(), at(view, first)))
                    << round << "/" << step << " read " << first << "[" << count << "]";
            } else if (op < 17) {
                // One cluster at a time, forward or backward.
                const uint32_t count = pick(1, 30);
                const uint32_t first = pick(1, Clusters - count + 1);
                const bool forward = op < 16;
                Image back(Cs);
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t cluster = forward ? first + k : first + count - 1 - k;
                    ASSERT_EQ(TbRead(big, cluster, 1, back.data()), 0);
                    ASSERT_TRUE(std::equal(back.begin(), back.end(), at(view, cluster)))
                        << round << "/" << step << " cluster " << cluster;
                }
            } else if (op == 17 && levels.size() < 5) {
                ASSERT_EQ(manager->Begin(1), static_cast<int>(levels.size()) + 1);
                levels.push_back(view);
            } else if (op == 18 && levels.size() > 1) {
                ASSERT_EQ(manager->Commit(1), static_cast<int>(levels.size()) - 1);
                levels[levels.size() - 2] = view;
                levels.pop_back();
            } else if (op == 19 && levels.size() > 1) {
                manager->Abort(1);
                levels.pop_back();
            }
        }
        while (levels.size() > 1) {
            ASSERT_EQ(manager->Commit(1), static_cast<int>(levels.size()) - 1);
            levels[levels.size() - 2] = levels.back();
            levels.pop_back();
        }
        if (round % 3 == 2) {
            manager->Abort(0);
        } else {
            ASSERT_EQ(manager->Commit(0), 0);
            file = levels.back();
        }
        Image back(file.size());
        ASSERT_EQ(TbRead(big, 1, Clusters, back.data()), 0);
        ASSERT_EQ(back, file) << round;
    }
    ASSERT_EQ(TbClose(&big), 0);
    const Image bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 512 + file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin() + 512));
}
