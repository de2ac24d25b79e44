// Entry counts of an index file that nobody else opens: a run of changes writes the header record
// once, with the changed counts flagged, and the exact counts at flush, sync, close and the start
// of a transaction. A file left without that last write is counted again when it is next opened.
// Files that others may open still get the header after every change.

#include "idxtest.h"
#include "zivio_p.h"

#include <odstore/ftrans.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint16_t kExclusive = 0x103;  // read, write, and one of the bits 0x0180
constexpr uint16_t kPlain = 0x3;        // read and write: the index manager counts it shared
constexpr uint16_t kSharedWriter = 0x4003;
constexpr uint16_t kSharedReader = 0x4001;

// One header entry as the file holds it.
struct StoredEntry {
    uint16_t number = 0;
    uint32_t entries = 0;
    uint16_t counter = 0;  // the header change counter
    uint8_t flag = 0;
};

class HeaderBatchTest : public ::testing::Test {
protected:
    int Create(ZIV& z, const std::string& file, uint16_t mode, TransactionManager* tm = nullptr) {
        return CreateIndexFile(z, file, &types, mode, 512, tm);
    }
    int Open(ZIV& z, const std::string& file, uint16_t mode) {
        return OpenIndexFile(z, file, &types, mode);
    }
    // An index of 8-byte keys and 4-byte data with 4 KB nodes: about 340 entries a leaf.
    static int NewIndex(ZIV& z, const char* name, int16_t* slot) {
        membdsc_t d = ByteKey(8);
        return z.ImCreate(name, 4096, 498, 0, 4, 1, &d, slot, 50);
    }
    static int OpenIndex(ZIV& z, const char* name, int16_t* slot) {
        uint16_t k = 1;
        membdsc_t d;
        return z.ImOpen(0, name, &k, &d, slot, 50);
    }
    // Inserts (or, with erase, deletes) the keys from .. to - 1; the first failure is returned.
    static int Change(ZIV& z, int16_t slot, uint32_t from, uint32_t to, bool erase = false) {
        mimcru_t* c = nullptr;
        int r = z.CruCreate(&c, slot);
        for (uint32_t v = from; r == 0 && v < to; ++v) {
            const auto key = Key8(v);
            if (erase) {
                r = z.Search(slot, c, 8, key.data(), nullptr, 0);
                if (r == 0) r = z.Delete(c, 0);
            } else {
                r = z.Insert(slot, c, 8, key.data(), 4, reinterpret_cast<const uint8_t*>(&v));
            }
        }
        if (c) z.CruDelete(&c);
        return r;
    }
    // The header entry of an index number, read from the file through the open manager.
    static StoredEntry Stored(ZIV& z, uint16_t number) {
        std::vector<uint8_t> bytes(z.HeaderSize());
        uint32_t length = 0;
        const int r = BlkRead(z.File()->dodo->handle, z.HeaderId(),
                              static_cast<uint32_t>(bytes.size()), bytes.data(), &length, 0);
        EXPECT_TRUE(r == 0 || r == BLK_WARN_SHORTER) << r;
        const uint8_t mode = z.File()->mode;
        const uint16_t n = Ld16(bytes.data() + 10, mode);
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t* p = bytes.data() + ZIV_HEADER_FIXED + ZIV_HEADER_ENTRY * i;
            if (Ld16(p, mode) == number)
                return {number, Ld32(p + 2, mode), Ld16(bytes.data() + 8, mode), p[8]};
        }
        ADD_FAILURE() << "index " << number << " not in the header";
        return {};
    }
    // The entries of an index counted by walking its leaves.
    static uint32_t Walked(ZIV& z, int16_t slot) {
        mimcru_t* c = nullptr;
        EXPECT_EQ(z.CruCreate(&c, slot), 0);
        uint8_t key[8], data[4];
        int32_t kc = 8, dc = 4;
        uint32_t n = 0;
        int r = z.First(slot, c, &kc, key, &dc, data);
        while (r == 0) {
            ++n;
            int32_t one = 1;
            kc = 8;
            dc = 4;
            r = z.Step(c, 1, &one, &kc, key, &dc, data);
        }
        EXPECT_TRUE(r == IDX_AFTER_LAST || (n == 0 && r == IDX_ERR_NOT_FOUND)) << r;
        z.CruDelete(&c);
        return n;
    }

    IdxTempDir dir;
    std::string path = dir.File("objects.idx");
    OdTypeMgr types{5};
};

}  // namespace

// Header writes seen in the file during runs of 40 changes: every header write stores a new
// header change counter, so the writes are the changes of the stored counter. An exclusive file
// gets one in the first run after the header was stored and none in the next run; a file others
// may open gets one per change. A flush stores the exact count once.
TEST_F(HeaderBatchTest, AnExclusiveFileWritesTheHeaderOncePerRunOfChanges) {
    constexpr uint32_t kRun = 40;
    struct Case {
        const char* what;
        uint16_t mode;
        uint32_t perRun[2];  // header writes in two runs of inserts
        uint32_t flushes;    // in a flush after them
    };
    const Case cases[] = {{"exclusive", kExclusive, {1, 0}, 1},
                          {"plain read-write", kPlain, {kRun, kRun}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File(std::string("writes-") + std::to_string(c.mode));
        ZIV z;
        ASSERT_EQ(Create(z, file, c.mode), 0);
        int16_t s = -1;
        ASSERT_EQ(NewIndex(z, "ids", &s), 0);
        const uint16_t number = z.Slot(s)->number;
        ASSERT_EQ(Change(z, s, 0, 1), 0);
        ASSERT_EQ(z.Sync(), 0);
        uint16_t last = Stored(z, number).counter;
        // Header writes of the changes from .. to - 1, one change at a time.
        auto writes = [&](uint32_t from, uint32_t to, bool erase) {
            uint32_t n = 0;
            for (uint32_t v = from; v < to; ++v) {
                EXPECT_EQ(Change(z, s, v, v + 1, erase), 0) << v;
                const uint16_t now = Stored(z, number).counter;
                n += now != last;
                last = now;
            }
            return n;
        };
        EXPECT_EQ(writes(1, 1 + kRun, false), c.perRun[0]);
        EXPECT_EQ(writes(1 + kRun, 1 + 2 * kRun, false), c.perRun[1]);
        const StoredEntry before = Stored(z, number);
        EXPECT_EQ(before.flag != 0, c.mode == kExclusive);
        EXPECT_EQ(before.entries, c.mode == kExclusive ? 2 : 1 + 2 * kRun);
        EXPECT_EQ(z.NumberOfEntries(s), 1 + 2 * kRun);
        ASSERT_EQ(z.Flush(), 0);
        const StoredEntry flushed = Stored(z, number);
        EXPECT_EQ(uint32_t{flushed.counter != last}, c.flushes);
        EXPECT_EQ(flushed.flag, 0);
        EXPECT_EQ(flushed.entries, 1 + 2 * kRun);
        last = flushed.counter;
        ASSERT_EQ(z.Flush(), 0);
        EXPECT_EQ(Stored(z, number).counter, last);
        // Deletes are batched the same way.
        EXPECT_EQ(writes(1, 1 + kRun, true), c.perRun[0]);
        EXPECT_EQ(Stored(z, number).entries, c.mode == kExclusive ? 2 * kRun : 1 + kRun);
        ASSERT_EQ(z.Close(), 0);
    }
}

// Changes, then a copy of the file taken before Close (as a crash would leave it): the copy's
// header flags every changed index, and opening the index counts it again. The original, closed,
// holds the exact counts without a flag.
TEST_F(HeaderBatchTest, AFileLeftWithoutItsLastHeaderWriteIsCountedAgain) {
    struct Step {
        int index;  // 0 or 1
        uint32_t from, to;
        bool erase;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint32_t expected[2];
    };
    const Case cases[] = {
        {"inserts that split leaves", {{0, 0, 1500, false}}, {1500, 0}},
        {"inserts, then deletes that merge leaves", {{0, 0, 1500, false}, {0, 200, 1400, true}},
         {300, 0}},
        {"both indexes, the second after the first was flagged",
         {{0, 0, 700, false}, {1, 0, 50, false}, {0, 700, 900, false}, {1, 10, 20, true}},
         {900, 40}},
        {"a flush between, then more changes",
         {{0, 0, 400, false}, {-1, 0, 0, false}, {0, 0, 100, true}}, {300, 0}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File("left" + std::to_string(round));
        const std::string copy = dir.File("copy" + std::to_string(round++));
        uint16_t numbers[2] = {};
        {
            ZIV z;
            ASSERT_EQ(Create(z, file, kExclusive), 0);
            int16_t slots[2] = {-1, -1};
            ASSERT_EQ(NewIndex(z, "first", &slots[0]), 0);
            ASSERT_EQ(NewIndex(z, "second", &slots[1]), 0);
            for (int i = 0; i < 2; ++i) numbers[i] = z.Slot(slots[i])->number;
            for (const Step& s : c.steps) {
                if (s.index < 0) {
                    ASSERT_EQ(z.Flush(), 0);
                    continue;
                }
                ASSERT_EQ(Change(z, slots[s.index], s.from, s.to, s.erase), 0);
            }
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(z.NumberOfEntries(slots[i]), c.expected[i]);
            }
            std::filesystem::copy_file(file, copy);
            ASSERT_EQ(z.Close(), 0);
        }
        for (const std::string& f : {copy, file}) {
            SCOPED_TRACE(f == copy ? "the copy" : "the closed file");
            for (int pass = 0; pass < 2; ++pass) {
                ZIV z;
                ASSERT_EQ(Open(z, f, kExclusive), 0);
                // Before the indexes are opened the slots show the header as read.
                for (int i = 0; i < 2; ++i) {
                    const IndexSlot* known = nullptr;
                    for (uint16_t t = 0; t < z.SlotCount(); ++t)
                        if (z.Slot(static_cast<int16_t>(t))->number == numbers[i])
                            known = z.Slot(static_cast<int16_t>(t));
                    ASSERT_NE(known, nullptr);
                    const bool changed = c.expected[i] != 0 || i == 0;
                    if (f == copy && pass == 0 && changed) {
                        EXPECT_NE(known->flag, 0) << "index " << i;
                    } else {
                        EXPECT_EQ(known->flag, 0) << "index " << i;
                        EXPECT_EQ(known->entries, c.expected[i]) << "index " << i;
                    }
                }
                for (int i = 0; i < 2; ++i) {
                    int16_t s = -1;
                    ASSERT_EQ(OpenIndex(z, i == 0 ? "first" : "second", &s), 0);
                    EXPECT_EQ(z.NumberOfEntries(s), c.expected[i]) << "index " << i;
                    EXPECT_EQ(Walked(z, s), c.expected[i]) << "index " << i;
                }
                ASSERT_EQ(z.Close(), 0);
            }
        }
    }
}

// A process killed after its changes, without Close: the header it left flags the index, and the
// next open counts it again.
TEST_F(HeaderBatchTest, AProcessKilledAfterItsChangesLeavesACountThatIsRedone) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZIV z;
        int16_t s = -1;
        if (Create(z, path, kExclusive) != 0 || NewIndex(z, "ids", &s) != 0) std::_Exit(3);
        if (Change(z, s, 0, 2000) != 0 || z.Flush() != 0) std::_Exit(4);
        if (Change(z, s, 0, 700, true) != 0 || Change(z, s, 5000, 5100) != 0) std::_Exit(5);
        ::kill(::getpid(), SIGKILL);
        std::_Exit(6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "after the kill" : "after the recount was stored");
        ZIV z;
        ASSERT_EQ(Open(z, path, kExclusive), 0);
        ASSERT_NE(z.Slot(0), nullptr);
        EXPECT_EQ(z.Slot(0)->flag != 0, pass == 0);
        int16_t s = -1;
        ASSERT_EQ(OpenIndex(z, "ids", &s), 0);
        EXPECT_EQ(z.NumberOfEntries(s), 1400u);
        EXPECT_EQ(Walked(z, s), 1400u);
        ASSERT_EQ(z.Close(), 0);
    }
}

// An index file written before (shared use, every change stored) opens exclusively with its
// counts; changed there, its counts are right after Close and after a copy taken before it.
TEST_F(HeaderBatchTest, AnEarlierFileOpensExclusivelyAndKeepsItsCounts) {
    std::filesystem::copy_file(std::string(RKV_TEST_DATA) + "/landed-objects.idx", path);
    const std::string copy = dir.File("copy.idx");
    {
        ZIV z;
        ASSERT_EQ(Open(z, path, kExclusive), 0);
        int16_t s = -1;
        ASSERT_EQ(OpenIndex(z, "landed", &s), 0);
        EXPECT_EQ(z.NumberOfEntries(s), 1600u);
        ASSERT_EQ(Change(z, s, 5000, 5100), 0);
        ASSERT_EQ(Change(z, s, 1, 5, true), 0);
        EXPECT_EQ(z.NumberOfEntries(s), 1696u);
        std::filesystem::copy_file(path, copy);
        ASSERT_EQ(z.Close(), 0);
    }
    for (const std::string& f : {path, copy}) {
        ZIV z;
        ASSERT_EQ(Open(z, f, kExclusive), 0);
        int16_t s = -1;
        ASSERT_EQ(OpenIndex(z, "landed", &s), 0);
        EXPECT_EQ(z.NumberOfEntries(s), 1696u) << f;
        EXPECT_EQ(Walked(z, s), 1696u) << f;
    }
}

// Sync clears the flags and stores the counts at once.
TEST_F(HeaderBatchTest, SyncStoresTheExactCounts) {
    ZIV z;
    ASSERT_EQ(Create(z, path, kExclusive), 0);
    int16_t s = -1;
    ASSERT_EQ(NewIndex(z, "ids", &s), 0);
    const uint16_t number = z.Slot(s)->number;
    ASSERT_EQ(Change(z, s, 0, 30), 0);
    EXPECT_NE(Stored(z, number).flag, 0);
    ASSERT_EQ(z.Sync(), 0);
    const StoredEntry e = Stored(z, number);
    EXPECT_EQ(e.flag, 0);
    EXPECT_EQ(e.entries, 30u);
}

// A file others may open: a second opener sees every count as soon as the change returns.
TEST_F(HeaderBatchTest, ASharedFileShowsEachCountToAnotherOpener) {
    ZIV writer;
    ASSERT_EQ(Create(writer, path, kSharedWriter), 0);
    int16_t ws = -1;
    ASSERT_EQ(NewIndex(writer, "ids", &ws), 0);
    ZIV reader;
    ASSERT_EQ(Open(reader, path, kSharedReader), 0);
    int16_t rs = -1;
    ASSERT_EQ(OpenIndex(reader, "ids", &rs), 0);
    for (uint32_t v = 0; v < 20; ++v) {
        ASSERT_EQ(Change(writer, ws, v, v + 1), 0);
        EXPECT_EQ(reader.NumberOfEntries(rs), v + 1);
    }
    ASSERT_EQ(Change(writer, ws, 5, 8, true), 0);
    EXPECT_EQ(reader.NumberOfEntries(rs), 17u);
    EXPECT_EQ(Stored(writer, writer.Slot(ws)->number).flag, 0);
}

// Changes outside a transaction, then a transaction: the header as the transaction begins is the
// exact one, and an abort brings back the count before Begin, also after reopening; a commit keeps
// the transaction's changes.
TEST_F(HeaderBatchTest, ATransactionAfterBatchedChangesStartsFromTheExactCount) {
    struct Case {
        const char* what;
        bool commit;
        uint32_t expected;
    };
    const Case cases[] = {{"aborted", false, 50}, {"committed", true, 80}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File("tx" + std::to_string(round++));
        {
            FileTransactionManager tm;
            ZIV z;
            ASSERT_EQ(Create(z, file, kExclusive, &tm), 0);
            ASSERT_EQ(z.SetCallback(nullptr), 0);
            int16_t s = -1;
            ASSERT_EQ(NewIndex(z, "ids", &s), 0);
            const uint16_t number = z.Slot(s)->number;
            ASSERT_EQ(Change(z, s, 0, 50), 0);
            EXPECT_NE(Stored(z, number).flag, 0);
            ASSERT_EQ(tm.Begin(0), 1);
            const StoredEntry atBegin = Stored(z, number);
            EXPECT_EQ(atBegin.flag, 0);
            EXPECT_EQ(atBegin.entries, 50u);
            ASSERT_EQ(Change(z, s, 50, 80), 0);
            if (c.commit) {
                ASSERT_EQ(tm.Commit(0), 0);
            } else {
                tm.Abort(0);
            }
            EXPECT_EQ(z.NumberOfEntries(s), c.expected);
            EXPECT_EQ(Walked(z, s), c.expected);
            // Changes after the transaction are batched again.
            ASSERT_EQ(Change(z, s, 100, 110), 0);
            ASSERT_EQ(Change(z, s, 100, 110, true), 0);
            ASSERT_EQ(z.Close(), 0);
        }
        ZIV z;
        ASSERT_EQ(Open(z, file, kExclusive), 0);
        EXPECT_EQ(z.Slot(0)->flag, 0);
        int16_t s = -1;
        ASSERT_EQ(OpenIndex(z, "ids", &s), 0);
        EXPECT_EQ(z.NumberOfEntries(s), c.expected);
        EXPECT_EQ(Walked(z, s), c.expected);
    }
}
