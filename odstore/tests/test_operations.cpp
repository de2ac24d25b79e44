// Files whose layer logs operations: the clusters their commits change are held back from the
// file until a checkpoint, the log carries the operations, and a crash at any point of a commit
// or a checkpoint leaves, after replay and the layer's own replay of the operations, exactly the
// answered commits (and at most the one that reached its commit point unanswered).

#include "dbfixture.h"
#include "ftrans_hook.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/wait.h>

namespace {

// A layer over the index file whose operation is "cluster c takes value v" (5 bytes).
class ClusterOps : public OperationLog {
public:
    explicit ClusterOps(tbh_t* f) : file(f) {}
    int Set(uint32_t cluster, unsigned char value) {
        const std::vector<unsigned char> c(file->clusterSize, value);
        const int r = TbWrite(file, cluster, 1, c.data());
        if (r == 0) {
            for (int i = 0; i < 4; ++i) pending.push_back(static_cast<unsigned char>(cluster >> (8 * i)));
            pending.push_back(value);
        }
        return r;
    }
    int TakeOperations(std::vector<unsigned char>* out) override {
        ++taken;
        const bool any = !pending.empty() && describes;
        out->insert(out->end(), pending.begin(), pending.end());
        pending.clear();
        return any ? 1 : 0;
    }
    // Replays operations as the layer does at its open: in one transaction.
    static int Apply(FileTransactionManager& m, tbh_t* f, const std::vector<unsigned char>& ops) {
        if (m.Begin(0) != 1) return -1;
        for (std::size_t at = 0; at + 5 <= ops.size(); at += 5) {
            const uint32_t cluster = LE32(ops, at);
            const std::vector<unsigned char> c(f->clusterSize, ops[at + 4]);
            if (TbWrite(f, cluster, 1, c.data()) != 0) {
                m.Abort(0);
                return -1;
            }
        }
        return m.Commit(0);
    }
    tbh_t* file;
    std::vector<unsigned char> pending;
    bool describes = true;  // false: the layer says its operations do not describe the commit
    int taken = 0;
};

// A layer that writes two clusters only when the manager settles the file, lending its own
// bytes where the manager lets it, as the index file writes its held nodes.
class LendingLayer : public TransactionCallback {
public:
    explicit LendingLayer(tbh_t* f) : file(f), bytes(std::size_t{2} * f->clusterSize) {}
    int Settle() override {
        if (pending) {
            pending = false;
            lentAtOutermost = file->transaction->manager->SettlingOutermost();
            if (const int r = TbWriteLent(file, 2, 2, bytes.data())) return r;
            if (overwrite) {  // a later write into the lent run, in the same settle
                const std::vector<unsigned char> c(file->clusterSize, overwrite);
                if (const int r = TbWrite(file, 3, 1, c.data())) return r;
            }
        }
        return TransactionCallback::Settle();
    }
    tbh_t* file;
    std::vector<unsigned char> bytes;
    bool pending = false;
    unsigned char overwrite = 0;  // the value cluster 3 is written with after the lent write
    bool lentAtOutermost = false;
};

struct KillPlan {
    int point = 0;
    uint32_t occurrence = 0;  // dies at this passing of the point (from 0)
    uint32_t seen = 0;
};
KillPlan killPlan;

int KillHook(int point, uint32_t) {
    if (point == killPlan.point && killPlan.seen++ == killPlan.occurrence) ::kill(::getpid(), SIGKILL);
    return 0;
}

}  // namespace

class Operations : public DbFixture {
protected:
    void TearDown() override {
        FtSetCommitHook(nullptr);
        ops.reset();
        DbFixture::TearDown();
    }
    void OpenWithOperations() {
        OpenDb(1);
        ops = std::make_unique<ClusterOps>(idx);
        ASSERT_EQ(manager->SetOperationLog(idx, ops.get()), 0);
    }
    // The idx cluster as the file holds it on disk.
    unsigned char OnDisk(uint32_t cluster) {
        return ReadAll(Idx())[512 + std::size_t{cluster - 1} * IdxSize];
    }
    unsigned char Seen(uint32_t cluster) {
        std::vector<unsigned char> c(IdxSize);
        EXPECT_EQ(TbRead(idx, cluster, 1, c.data()), 0);
        return c[0];
    }
    // Reopens after a crash: recovery, then the layer's replay of what was left for it.
    void ReopenAndReplay() {
        CloseDb();
        manager = std::make_unique<FileTransactionManager>();
        manager->RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        ASSERT_EQ(manager->Recover(OdString(dir.Path().c_str())), 0);
        manager->SetRecoveryMode(1);
        ASSERT_EQ(TbOpen(&dat, Dat().c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
        ASSERT_EQ(TbOpen(&idx, Idx().c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
        std::vector<unsigned char> found;
        if (manager->TakeReplayOperations(Idx(), &found) == 1) {
            EXPECT_TRUE(manager->ReplayPending());
            ASSERT_EQ(ClusterOps::Apply(*manager, idx, found), 0);
            ASSERT_EQ(manager->FinishReplay(), 0);
        }
        EXPECT_FALSE(manager->ReplayPending());
    }
    std::unique_ptr<ClusterOps> ops;
};

// Committed operations reach the log only as operations; the clusters stay held (reads see
// them, the file does not) until a checkpoint writes them and the log starts again.
TEST_F(Operations, CommitsLogOperationsAndHoldClustersUntilACheckpoint) {
    OpenWithOperations();
    for (unsigned char v : {0x21, 0x22, 0x23}) {
        ASSERT_EQ(manager->Begin(0), 1);
        ASSERT_EQ(ops->Set(2, v), 0);
        ASSERT_EQ(ops->Set(3, static_cast<unsigned char>(v + 0x10)), 0);
        ASSERT_EQ(TbWrite(dat, 4, 1, Fill(DatSize, 1, v).data()), 0);
        ASSERT_EQ(manager->Commit(0), 0);
    }
    EXPECT_EQ(Seen(2), 0x23);
    EXPECT_EQ(Seen(3), 0x33);
    EXPECT_EQ(OnDisk(2), 2);  // as made
    EXPECT_EQ(OnDisk(3), 3);
    // Three records, each with the data file's images and 10 bytes of operations: far below
    // two clusters of images each.
    EXPECT_LT(manager->AnnouncedBytes(), 3 * (2 * IdxSize + DatSize));
    // An aborted transaction leaves what is held as it was.
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(ops->Set(2, 0x77), 0);
    manager->Abort(0);
    ops->pending.clear();
    EXPECT_EQ(Seen(2), 0x23);
    ASSERT_EQ(manager->SettleReset(), 0);
    EXPECT_EQ(manager->AnnouncedBytes(), 0u);
    EXPECT_EQ(OnDisk(2), 0x23);
    EXPECT_EQ(OnDisk(3), 0x33);
    EXPECT_EQ(Seen(2), 0x23);
}

// Bytes lent at the settle of the outermost commit are taken in by the commit: the lender may
// change them once it answered. A later write into a lent run leaves the lender's bytes alone.
// Any other settle (a nested commit, a begin, an abort) copies as always.
TEST_F(Operations, LentBytesMayChangeOnceTheCommitHasAnswered) {
    OpenWithOperations();
    auto* layer = new LendingLayer(idx);
    ASSERT_EQ(TbSetCallback(idx, layer), 0);  // the file's record owns it
    enum class End { Commit, Abort, NestedCommit, NestedBegin };
    struct Case {
        const char* what;
        End end;
        bool describes;         // the layer's operations describe the commit (held), else images
        unsigned char overwrite;
        bool lent;              // the settle was the outermost commit's
    } cases[] = {
        {"outermost commit, held", End::Commit, true, 0, true},
        {"outermost commit, a later write into the lent run", End::Commit, true, 0x5A, true},
        {"outermost commit, images", End::Commit, false, 0, true},
        {"outermost abort", End::Abort, true, 0, false},
        {"nested commit", End::NestedCommit, true, 0x5B, false},
        {"begin of a nested level", End::NestedBegin, true, 0, false},
    };
    unsigned char value = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char before2 = Seen(2), before3 = Seen(3);
        const unsigned char v2 = ++value, v3 = ++value;
        std::memset(layer->bytes.data(), v2, IdxSize);
        std::memset(layer->bytes.data() + IdxSize, v3, IdxSize);
        const std::vector<unsigned char> lentBytes = layer->bytes;
        layer->overwrite = c.overwrite;
        ops->describes = c.describes;
        auto scribble = [&] {
            EXPECT_EQ(layer->bytes, lentBytes);  // nothing wrote into the lender's bytes
            std::memset(layer->bytes.data(), 0xEE, layer->bytes.size());
        };
        ASSERT_EQ(manager->Begin(0), 1);
        // The layer's operations for what its settle will write.
        ops->pending.insert(ops->pending.end(), {2, 0, 0, 0, v2, 3, 0, 0, 0, v3});
        if (c.overwrite) ops->pending.insert(ops->pending.end(), {3, 0, 0, 0, c.overwrite});
        layer->pending = c.end != End::NestedCommit;
        switch (c.end) {
            case End::Commit:
                ASSERT_EQ(manager->Commit(0), 0);
                scribble();
                break;
            case End::Abort:
                manager->Abort(0);
                ops->pending.clear();
                scribble();
                break;
            case End::NestedCommit:
                ASSERT_EQ(manager->Begin(1), 2);
                layer->pending = true;
                ASSERT_EQ(manager->Commit(1), 1);
                scribble();
                ASSERT_EQ(manager->Commit(0), 0);
                break;
            case End::NestedBegin:
                ASSERT_EQ(manager->Begin(1), 2);
                scribble();
                manager->Abort(1);
                ASSERT_EQ(manager->Commit(0), 0);
                break;
        }
        EXPECT_FALSE(layer->pending);
        EXPECT_EQ(layer->lentAtOutermost, c.lent);
        const bool kept = c.end != End::Abort;
        EXPECT_EQ(Seen(2), kept ? v2 : before2);
        EXPECT_EQ(Seen(3), kept ? (c.overwrite ? c.overwrite : v3) : before3);
    }
    ASSERT_EQ(manager->SettleReset(), 0);
    EXPECT_EQ(OnDisk(2), Seen(2));
    EXPECT_EQ(OnDisk(3), Seen(3));
}

// A commit the layer cannot describe logs images, with what the file held before, and goes in
// place; a crash after it replays no operation from before it.
TEST_F(Operations, ACommitWithoutOperationsLogsTheHeldClustersAsImages) {
    OpenWithOperations();
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(ops->Set(2, 0x41), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    EXPECT_EQ(OnDisk(2), 2);
    ops->describes = false;
    ASSERT_EQ(manager->Begin(0), 1);
    ASSERT_EQ(ops->Set(3, 0x42), 0);
    ASSERT_EQ(manager->Commit(0), 0);
    EXPECT_EQ(OnDisk(2), 0x41);
    EXPECT_EQ(OnDisk(3), 0x42);
    // Replay of this log gives the layer nothing: the images stand for the operations.
    const std::vector<unsigned char> log = ReadAll(RecoveryPath());
    const std::vector<unsigned char> idxNow = ReadAll(Idx());
    CloseDb();  // settles: the log starts again; the copy is replayed instead
    ops.reset();
    WriteAll(RecoveryPath(), log);
    std::vector<unsigned char> older = idxNow;
    older[512 + IdxSize] = 2;  // cluster 2 as before, as if its write never reached the disk
    WriteAll(Idx(), older);
    FileTransactionManager m;
    m.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    ASSERT_EQ(m.Recover(OdString(dir.Path().c_str())), 0);
    std::vector<unsigned char> found;
    EXPECT_EQ(m.TakeReplayOperations(Idx(), &found), 0);
    EXPECT_EQ(ReadAll(Idx()), idxNow);
}

// Kills at every named point of commits and of the checkpoint, with a nested level and an
// aborted one among the commits: every answered commit is there after recovery and the layer's
// replay, and at most the one unanswered commit whose record was made durable.
TEST_F(Operations, AKillAtAnyPointKeepsExactlyTheAnsweredCommits) {
    // Commit k (1 to 4) sets idx cluster 2 and dat cluster 3 to 0x10 k, and idx cluster 3 to
    // 0x20 + k in a nested level; an aborted nested level sets idx cluster 4 to 0xEE. A
    // checkpoint comes after commit 2.
    struct Case {
        const char* what;
        int point;
        uint32_t occurrence;
    } cases[] = {
        {"first record written, not synced", FT_POINT_SECTIONS_WRITTEN, 0},
        {"first commit point", FT_POINT_COMMIT_POINT, 0},
        {"second commit's record written", FT_POINT_SECTIONS_WRITTEN, 1},
        {"checkpoint images written, not synced", FT_POINT_SECTIONS_WRITTEN, 2},
        {"checkpoint images synced", FT_POINT_CHECKPOINT_LOGGED, 0},
        {"checkpoint writing in place", FT_POINT_IN_PLACE_WRITE, 2},
        {"checkpoint's files synced", FT_POINT_DATA_SYNCED, 0},
        {"log restarted", FT_POINT_LOG_RESTARTED, 0},
        {"third commit point, behind the restart", FT_POINT_COMMIT_POINT, 2},
        {"fourth record written", FT_POINT_SECTIONS_WRITTEN, 4},
    };
    const std::vector<unsigned char> datStart = ReadAll(Dat()), idxStart = ReadAll(Idx());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Dat(), datStart);
        WriteAll(Idx(), idxStart);
        std::filesystem::remove_all(dir.File("recovery"));
        const std::string answered = dir.File("answered");
        std::filesystem::remove(answered);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            killPlan = {c.point, c.occurrence, 0};
            FtSetCommitHook(&KillHook);
            OpenWithOperations();
            for (int k = 1; k <= 4; ++k) {
                const auto v = static_cast<unsigned char>(0x10 * k);
                if (manager->Begin(0) != 1 || ops->Set(2, v) != 0 ||
                    TbWrite(dat, 3, 1, Fill(DatSize, 1, v).data()) != 0)
                    std::_Exit(3);
                if (manager->Begin(1) != 2 || ops->Set(4, 0xEE) != 0) std::_Exit(3);
                ops->pending.erase(ops->pending.end() - 5, ops->pending.end());  // the aborted level's
                manager->Abort(1);
                if (manager->Begin(1) != 2 || ops->Set(3, static_cast<unsigned char>(0x20 + k)) != 0 ||
                    manager->Commit(1) != 1 || manager->Commit(0) != 0)
                    std::_Exit(3);
                const int fd = ::open(answered.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                const char mark = static_cast<char>('0' + k);
                if (fd < 0 || ::write(fd, &mark, 1) != 1) std::_Exit(3);
                ::close(fd);
                if (k == 2 && manager->SettleReset() != 0) std::_Exit(3);
            }
            std::_Exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        const int done = static_cast<int>(ReadAll(answered).size());
        ReopenAndReplay();
        std::vector<unsigned char> d(DatSize);
        ASSERT_EQ(TbRead(dat, 3, 1, d.data()), 0);
        const unsigned char i2 = Seen(2), i3 = Seen(3), i4 = Seen(4);
        const int present = i2 == 2 ? 0 : i2 / 0x10;
        EXPECT_TRUE(present == done || present == done + 1) << present << " of " << done;
        EXPECT_EQ(d[0], present ? 0x10 * present : 3);
        EXPECT_EQ(i3, present ? 0x20 + present : 3);
        EXPECT_EQ(i4, 4);
        CloseDb();
    }
}

// The transaction levels of a file that logs operations keep their runs as written, cut from
// chunks of memory that the next level takes over once a level is gone. Rounds of transactions
// write node-sized runs (in ascending order as a settle does, and anywhere, over each other and
// over part of a run), more than a chunk's worth a round, with nested levels committed and
// aborted and outermost commits and aborts: every read, through the levels, the held level and
// after a checkpoint, shows what a plain image of the file says, never bytes of an earlier level.
TEST_F(Operations, LevelsThatKeepTheirRunsAsWrittenFollowAModel) {
    constexpr uint32_t Clusters = 12000;  // 1.5 MB: a round's new runs pass a chunk
    std::filesystem::remove(Idx());
    MakeFile(Idx(), IdxSize, Clusters);
    OpenWithOperations();
    using Image = std::vector<unsigned char>;
    Image file(std::size_t{IdxSize} * Clusters);
    ASSERT_EQ(TbRead(idx, 1, Clusters, file.data()), 0);
    auto at = [&](Image& image, uint32_t cluster) {
        return image.data() + std::size_t{cluster - 1} * IdxSize;
    };
    std::mt19937 random(41);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    auto check = [&](const Image& view, const char* when, int round) {
        Image back(view.size());
        ASSERT_EQ(TbRead(idx, 1, Clusters, back.data()), 0);
        for (uint32_t c = 1; c <= Clusters; ++c)
            ASSERT_EQ(std::memcmp(back.data() + std::size_t{c - 1} * IdxSize,
                                  view.data() + std::size_t{c - 1} * IdxSize, IdxSize), 0)
                << when << ", round " << round << ", cluster " << c;
    };
    uint32_t stamp = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<Image> levels{file};
        ASSERT_EQ(manager->Begin(0), 1);
        ASSERT_EQ(ops->Set(1, static_cast<unsigned char>(0x30 + round)), 0);
        std::memset(at(levels.back(), 1), 0x30 + round, IdxSize);
        uint32_t next = 2;  // the ascending writer's place
        for (int step = 0; step < 1000; ++step) {
            Image& view = levels.back();
            const uint32_t op = pick(0, 19);
            if (op < 14) {
                // Up to a 4 KB node with its record header: ascending, or anywhere.
                const uint32_t count = pick(1, 36);
                uint32_t first = op < 8 ? next : pick(2, Clusters - count + 1);
                if (first + count > Clusters + 1) first = next = 2;
                const Image source = Stamped(IdxSize, count, &stamp);
                ASSERT_EQ(TbWrite(idx, first, count, source.data()), 0) << round << "/" << step;
                std::memcpy(at(view, first), source.data(), source.size());
                if (op < 8) next = first + count + pick(0, 3);
            } else if (op < 16) {
                const uint32_t count = pick(1, 60);
                const uint32_t first = pick(1, Clusters - count + 1);
                Image back(std::size_t{count} * IdxSize);
                ASSERT_EQ(TbRead(idx, first, count, back.data()), 0);
                ASSERT_EQ(std::memcmp(back.data(), at(view, first), back.size()), 0)
                    << round << "/" << step << " read " << first << "[" << count << "]";
            } else if (op == 16 && levels.size() < 4) {
                ASSERT_EQ(manager->Begin(1), static_cast<int>(levels.size()) + 1);
                levels.push_back(view);
            } else if (op == 17 && levels.size() > 1) {
                ASSERT_EQ(manager->Commit(1), static_cast<int>(levels.size()) - 1);
                levels[levels.size() - 2] = view;
                levels.pop_back();
            } else if (op >= 18 && levels.size() > 1) {
                manager->Abort(1);
                levels.pop_back();
                check(levels.back(), "after a nested abort", round);
            }
        }
        while (levels.size() > 1) {
            ASSERT_EQ(manager->Commit(1), static_cast<int>(levels.size()) - 1);
            levels[levels.size() - 2] = levels.back();
            levels.pop_back();
        }
        check(levels.back(), "before the outermost end", round);
        if (round % 3 == 1) {
            ops->pending.clear();
            manager->Abort(0);
        } else {
            ASSERT_EQ(manager->Commit(0), 0);
            file = levels.back();
        }
        check(file, "after the outermost end", round);
    }
    ASSERT_EQ(manager->CheckpointHeld(), 0);
    check(file, "after the checkpoint", 6);
    CloseDb();
    ops.reset();
    OpenDb(1);
    check(file, "after a reopen", 6);
}

// A commit's run that lies within a run the held level holds already (a node changed again) is
// copied into that run with stores past the processor's caches when it is a whole number of
// 64-byte lines, else as before. Over cluster sizes that take either road (an odd count of
// 32-byte clusters is not whole lines), runs changed again at the start, middle and end of held
// runs of every length up to nine clusters read back as a plain image of the file says, through
// the held level, after a checkpoint and after a reopen.
TEST_F(Operations, RunsChangedAgainReplaceTheirHeldBytesExactly) {
    for (const uint32_t size : {32u, 64u, 512u}) {
        SCOPED_TRACE("cluster size " + std::to_string(size));
        constexpr uint32_t Clusters = 200;
        CloseDb();
        std::filesystem::remove_all(dir.File("recovery"));
        std::filesystem::remove(Idx());
        MakeFile(Idx(), size, Clusters);
        OpenWithOperations();
        std::vector<unsigned char> file(std::size_t{size} * Clusters);
        ASSERT_EQ(TbRead(idx, 1, Clusters, file.data()), 0);
        auto check = [&](const char* when) {
            std::vector<unsigned char> back(file.size());
            ASSERT_EQ(TbRead(idx, 1, Clusters, back.data()), 0);
            for (uint32_t c = 1; c <= Clusters; ++c)
                ASSERT_EQ(std::memcmp(back.data() + std::size_t{c - 1} * size,
                                      file.data() + std::size_t{c - 1} * size, size), 0)
                    << when << ", cluster " << c;
        };
        uint32_t stamp = 0;
        auto write = [&](uint32_t first, uint32_t count) {
            const std::vector<unsigned char> source = Stamped(size, count, &stamp);
            ASSERT_EQ(TbWrite(idx, first, count, source.data()), 0) << first << "[" << count << "]";
            std::memcpy(file.data() + std::size_t{first - 1} * size, source.data(), source.size());
            ops->pending.insert(ops->pending.end(), {1, 0, 0, 0, 0});  // an operation: held
        };
        // Held runs of 1 to 9 clusters, ten clusters apart, so that none joins its neighbour.
        ASSERT_EQ(manager->Begin(0), 1);
        for (uint32_t n = 1; n <= 9; ++n) write(2 + 20 * (n - 1), n);
        ASSERT_EQ(manager->Commit(0), 0);
        check("held");
        // Each held run changed again: whole, its first, middle and last clusters, and every
        // part of it, one commit a shape.
        for (int shape = 0; shape < 4; ++shape) {
            ASSERT_EQ(manager->Begin(0), 1);
            for (uint32_t n = 1; n <= 9; ++n) {
                const uint32_t first = 2 + 20 * (n - 1);
                switch (shape) {
                    case 0: write(first, n); break;
                    case 1: write(first, (n + 1) / 2); break;
                    case 2: if (n > 2) write(first + 1, n - 2); break;
                    case 3: write(first + n - 1, 1); break;
                }
            }
            ASSERT_EQ(manager->Commit(0), 0);
            check("changed again");
        }
        // Held, not written in place: the file still holds cluster 2 as made.
        EXPECT_EQ(ReadAll(Idx())[std::max(512u, size) + size], 2);
        ASSERT_EQ(manager->CheckpointHeld(), 0);
        check("after the checkpoint");
        CloseDb();
        ops.reset();
        OpenDb(1);
        check("after a reopen");
    }
}
