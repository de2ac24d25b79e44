// Shared handles, status, free-store maintenance, analysis, the object sort list, and a crash in
// the middle of a commit of record changes.

#include "blktest.h"
#include "ftrans_hook.h"

#include <odstore/blkanalyse.h>
#include <odstore/dodo.h>
#include <odstore/ftrans.h>
#include <odstore/objsortlist.h>

#include <odtypes/odstring.h>
#include <odsys/odmtobj.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <string>

#include <sys/wait.h>

namespace {

// Appends one letter per event plus its own tag to a log shared by several recorders, so the
// finished string shows both which callbacks ran and in what order. The comma expression makes
// each method return 0. The string is held by pointer and must outlive the recorders.
struct Recorder : TransactionCallback {
    Recorder(std::string* log, char tag) : log(log), tag(tag) {}
    int Started() override { return *log += std::string("S") + tag, 0; }
    int Committed() override { return *log += std::string("C") + tag, 0; }
    int Aborted() override { return *log += std::string("A") + tag, 0; }
    std::string* log;
    char tag;
};

// Asks for a stop at the very first progress call, because the pre-increment makes the count 1
// before the comparison. The operations under test then return -2000. The tests keep it on the
// stack and detach it with a null callback before they go on.
struct StopAt : OdIOCallback {
    int calls = 0;
    int Progress(int) override { return ++calls >= 1 ? 1 : 0; }
};

}  // namespace

// Follows one block file through three handles: creation, sharing, callbacks in a committed and an
// aborted transaction, then closing one by one. Closing the handle that created the file must
// leave the other two usable, so each Close gives up one share only.
TEST_F(BlkTest, DodoSharingCallbacksAndClose) {
    FileTransactionManager tm;
    DODO a, b, c;
    BlkCreateParam* p = new BlkCreateParam();
    p->modeFlags = 0x3;
    ASSERT_EQ(a.Create(path.c_str(), p, &tm), 0);
    // The parameter block is still valid after the first Create, so the same one serves for the
    // second call, which is refused because this object is already open. It is freed only after
    // both.
    EXPECT_EQ(a.Create(path.c_str(), p, &tm), -301);
    a.FreeParam(p);
    EXPECT_EQ(a.fileFlags & 0x8, 0x8);
    EXPECT_EQ(b.Share(a, 0x20, &tm), -389);  // no callback chain yet
    std::string log;
    // Sharing needs a callback on the source handle first: the same Share call gave -389 a moment
    // ago and succeeds after this line.
    a.SetCallback(new Recorder(&log, '1'));
    ASSERT_EQ(b.Share(a, 0x20, &tm), 0);
    EXPECT_EQ(a.fileFlags, b.fileFlags);
    EXPECT_EQ(b.fileFlags & 0x20, 0x20);
    ASSERT_EQ(c.Share(a, 0, &tm), 0);
    b.SetCallback(new Recorder(&log, '2'));
    c.SetCallback(new Recorder(&log, '3'));
    a.SetCallback(new Recorder(&log, '4'));  // appended, nobody dropped
    EXPECT_EQ(a.handle->shareCount, 3);

    ASSERT_EQ(tm.Begin(0), 1);
    uint32_t id = 0;
    {
        // The record is made through b, under b's lock object and inside its own scope, so the
        // lock is released before the commit. The log later shows that recorders set through a and
        // c hear of this transaction too.
        OdAutoSync sync(b.GetMtObj());
        ASSERT_EQ(BlkNew(b.handle, &id, "abc", 3, 0), 0);
    }
    ASSERT_EQ(tm.Commit(0), 0);
    // Remembers the highest cluster in use after the commit. The next record raises it, and the
    // abort must bring the in-memory value back, or later records would be placed behind clusters
    // that were never kept.
    const uint32_t high = a.handle->highestUsed;
    ASSERT_EQ(tm.Begin(0), 1);
    uint32_t id2 = 0;
    ASSERT_EQ(BlkNew(a.handle, &id2, "defg", 4, 0), 0);
    EXPECT_GT(a.handle->highestUsed, high);
    tm.Abort(0);
    EXPECT_EQ(a.handle->highestUsed, high);
    // One commit and one abort, each reported to four recorders. The order is that of the
    // SetCallback calls, not grouped by handle: tag 4 comes last although it was set through a,
    // like tag 1.
    EXPECT_EQ(log, "S1S2S3S4C1C2C3C4S1S2S3S4A1A2A3A4");

    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(a.Close(), -302);
    EXPECT_EQ(a.GetMtObj(), nullptr);
    // Status on the closed object returns 0 but makes no parameter block, so a caller must check
    // the pointer and not the return value alone.
    BlkStateParam* s = nullptr;
    EXPECT_EQ(a.Status(s), 0);
    EXPECT_EQ(s, nullptr);
    unsigned char buf[8];
    uint32_t len = 0;
    // The buffer takes 8 bytes and the record has 3. A read that asks for more than the record
    // holds returns 301, not 0, and still delivers the data, so callers must treat positive
    // results as success.
    EXPECT_EQ(BlkRead(b.handle, id, sizeof buf, buf, &len, 0), 301);
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(c.handle->shareCount, 1);
    EXPECT_EQ(c.Close(), 0);
    EXPECT_EQ(DODO::IsODAXFile(path.c_str()), 0);
}

TEST_F(BlkTest, ExtendedStatusCountsSplitAndMovableRecords) {
    ASSERT_EQ(Create(), 0);
    BlkStateExtParam* s = new BlkStateExtParam();
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->records + s->freeAreas + s->freeStoreBlocks, 0u);
    // A 1-cluster record grown to 3 gets a separate tail; then the clusters after its head free up.
    const uint32_t a = NewClusters(1);
    const uint32_t b = NewClusters(4);
    NewClusters(1);
    // A record header takes 14 bytes, so 3 * 64 - 14 = 178 data bytes fill exactly three clusters.
    // Record b lies directly behind a, so a cannot grow in place: its head keeps one cluster and
    // two more go elsewhere.
    std::vector<unsigned char> big(3 * 64 - 14, 1);
    ASSERT_EQ(BlkWrite(h, a, big.data(), static_cast<uint32_t>(big.size()), 0), 0);
    // Frees four clusters right behind the head of a, enough for its two-cluster tail. That is
    // what makes the split record count as movable below. The single-cluster record made after b
    // stays, giving two records in all.
    ASSERT_EQ(BlkDelet(h, b), 0);
    s->options = 1;
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->records, 2u);
    EXPECT_EQ(s->splitRecords, 1u);
    EXPECT_EQ(s->movableSplitRecords, 1u);
    EXPECT_EQ(s->freeAreas, h->freeAreas);
    EXPECT_EQ(s->freeClusters, h->freeClusters);
    EXPECT_EQ(s->misplacedFreeAreas, 0u);
    EXPECT_EQ(s->freeStoreBlocks, 10u);
    StopAt stop;
    BlkSetIOCallback(h, &stop);
    // A copy of the results, to show that a status run stopped by the callback leaves the caller's
    // earlier record count in place instead of a partial one.
    const BlkStateExtParam before = *s;
    EXPECT_EQ(BlkStatusExtended(h, s), -2000);
    EXPECT_EQ(s->records, before.records);
    BlkSetIOCallback(h, nullptr);
    BlkFreeParam(h, s);
}

TEST_F(BlkTest, MergeJoinsAdjacentAreas) {
    ASSERT_EQ(Create(64, 3, 0x3, 1), 0);  // no take-over: the releases stay apart
    const uint32_t a = NewClusters(2), b = NewClusters(3), c = NewClusters(4);
    // Keeps a used cluster behind c, so that the three released areas do not reach the end of the
    // used range.
    NewClusters(1);
    for (uint32_t id : {a, b, c}) ASSERT_EQ(BlkDelet(h, id), 0);
    EXPECT_EQ(h->freeAreas, 3u);
    BlkMergeState* m = nullptr;
    // The first call with a null pointer creates the state, returns 331 and merges nothing yet.
    // BlkConvert and BlkCompress are started the same way in the tests below. The caller frees the
    // state with BlkFreeParam.
    EXPECT_EQ(BlkMerge(h, m), 331);
    // The start position must lie below the highest used cluster; a start equal to it is refused
    // with -326.
    m->start = h->highestUsed;
    EXPECT_EQ(BlkMerge(h, m), -326);
    m->start = 0;
    StopAt stop;
    BlkSetIOCallback(h, &stop);
    EXPECT_EQ(BlkMerge(h, m), -2000);
    // The stopped run leaves its position in the state, so the next call with the same state goes
    // on from there and completes the merge.
    EXPECT_EQ(m->start, 1u);
    BlkSetIOCallback(h, nullptr);
    ASSERT_EQ(BlkMerge(h, m), 0);
    EXPECT_EQ(m->formerAreas, 3u);
    EXPECT_EQ(m->currentAreas, 1u);
    EXPECT_EQ(h->freeAreas, 1u);
    EXPECT_EQ(h->freeClusters, 9u);
    const auto f = Bytes();
    // The first area's head now spans all three: 2 + 3 + 4 = 9 clusters, 576 bytes. Allocating
    // nine clusters then yields the id of a, which proves that the merged area is also usable as
    // one piece.
    EXPECT_EQ(RawHdAt(f, 64, a).length, 9u * 64);
    EXPECT_EQ(LE32(f, 512 + 32), h->highestUsed);  // merge words
    EXPECT_EQ(NewClusters(9), a);
    BlkFreeParam(h, m);
}

TEST_F(BlkTest, ConvertVersion1ToVersion3) {
    ASSERT_EQ(Create(64, 1), 0);
    EXPECT_EQ(h->smallLists, 58);
    std::vector<uint32_t> ids;
    // Each record is followed by a single-cluster one that stays, so the five releases cannot
    // touch and join: 2 + 40 + 60 + 3 + 70 = 175 clusters in five areas. The sizes lie on both
    // sides of the 58 small lists of a version 1 file.
    for (uint32_t n : {2u, 40u, 60u, 3u, 70u}) {
        ids.push_back(NewClusters(n));
        NewClusters(1);
    }
    for (uint32_t id : ids) ASSERT_EQ(BlkDelet(h, id), 0);
    BlkStateExtParam* s = new BlkStateExtParam();
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->freeAreas, 5u);
    EXPECT_EQ(s->freeClusters, 175u);
    BlkAnalyseObj an(16);
    ASSERT_EQ(BlkAnalyse(h, &an, 0x1 | 0x2 | 0x8000000), 0);
    EXPECT_EQ(an.listedClusters, 175u);
    EXPECT_EQ(an.overlaps, 0u);
    BlkConvertState* cs = nullptr;
    EXPECT_EQ(BlkConvert(h, cs), 331);
    ASSERT_EQ(BlkConvert(h, cs), 0);
    EXPECT_EQ(BlkGetVersion(h), 3u);
    EXPECT_EQ(LE32(Bytes(), 512 + 4), 3u);
    // The released list block has 512 bytes, which is 8 clusters of 64, so the free count rises
    // from 175 to 183 although no record was deleted.
    EXPECT_EQ(h->freeClusters, 175u + 8u);  // the old large list's block is free now
    s->options = 1;
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->misplacedFreeAreas, 0u);
    EXPECT_EQ(s->freeClusters, h->freeClusters);
    EXPECT_EQ(s->freeAreas, h->freeAreas);
    EXPECT_EQ(BlkConvert(h, cs), 0);  // version 3 already
    // Takes the same five sizes again, so the areas are not only counted but also allocated from
    // after the conversion.
    for (uint32_t n : {2u, 40u, 60u, 3u, 70u}) NewClusters(n);
    BlkFreeParam(h, cs);
    BlkFreeParam(h, s);
}

TEST_F(BlkTest, CompressPacksListBlocks) {
    ASSERT_EQ(Create(), 0);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 250; ++i) {
        // The second record of each pair stays in use and separates the first ones, so the 250
        // deletes give single-cluster areas that all belong to the same list, enough to spread
        // over several list blocks.
        ids.push_back(NewClusters(1));
        NewClusters(1);
    }
    for (uint32_t id : ids) ASSERT_EQ(BlkDelet(h, id), 0);
    for (int i = 0; i < 200; ++i) NewClusters(1);  // empties the head blocks of list 1
    BlkCompressState* cs = nullptr;
    EXPECT_EQ(BlkCompress(h, cs), 331);
    cs->step = 0;
    cs->budget = 0;
    // Read from the handle rather than computed, and compared again after the run: compressing
    // moves list entries between blocks and must neither lose nor add an area.
    const uint32_t areas = h->freeAreas;
    // With step and budget both 0 the call does a bounded piece of work and leaves the next step
    // and a budget of 2 in the state. Results above 0 are possible too, so the tests ask for
    // non-negative and take phases reaching 0 as the end.
    EXPECT_GE(BlkCompress(h, cs), 0);
    EXPECT_EQ(cs->step, 1);
    EXPECT_EQ(cs->budget, 2u);
    cs->budget = 0x0FFFFFFF;
    while (cs->phases != 0) ASSERT_GE(BlkCompress(h, cs), 0);
    EXPECT_EQ(h->freeAreas, areas);
    BlkStateExtParam* s = new BlkStateExtParam();
    s->options = 1;
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->misplacedFreeAreas, 0u);
    EXPECT_EQ(s->freeAreas, areas);
    // Allocates one cluster for each listed area. The count falling to exactly 0 shows that the
    // entries moved by the compression can all still be found and used.
    for (uint32_t i = 0; i < areas; ++i) NewClusters(1);
    EXPECT_EQ(h->freeAreas, 0u);
    BlkFreeParam(h, s);
    BlkFreeParam(h, cs);
}

TEST_F(BlkTest, AnalyseFindsOverlapsAndGaps) {
    ASSERT_EQ(Create(), 0);
    NewClusters(3);
    NewClusters(2);
    BlkAnalyseObj an(8);
    EXPECT_EQ(BlkAnalyse(h, &an, 0), 0);  // the free-store pass's -333 is replaced
    EXPECT_EQ(an.GetNum(), 2u);
    BlkAnalyseObj only(8);
    EXPECT_EQ(BlkAnalyse(h, &only, 0x1), -333);
    EXPECT_EQ(only.GetNum(), 0u);
    // A forged record head inside the first record overlaps it.
    ASSERT_EQ(BlkClose(h), 0);
    auto f = Bytes();
    // Block id 1 starts at offset 1024, so id n lies at 1024 + (n - 1) * 64. The first record
    // covers ids 1 to 3, which puts id 2 in the middle of it.
    const std::size_t at = 1024 + 64;  // block id 2
    // Little-endian header words: the id, which must match the place, a zero, and a length of 20
    // bytes, which is one cluster. The 0x4 at offset 13 marks a record's start, without which the
    // scan would see no record here.
    const uint32_t fields[3] = {2, 0, 20};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) f[at + 4 * k + i] = static_cast<unsigned char>(fields[k] >> (8 * i));
    f[at + 12] = 0;
    f[at + 13] = 0x4;
    WriteAll(path, f);
    ASSERT_EQ(Reopen(), 0);
    BlkAnalyseObj ov(8);
    ASSERT_EQ(BlkAnalyse(h, &ov, 0x2 | 0x8000000), 0);
    EXPECT_EQ(ov.recordOverlaps, 1u);
    BlkAnalyseItem* first = nullptr;
    BlkAnalyseItem* second = nullptr;
    ASSERT_EQ(ov.Get(&first, 0), 0);
    ASSERT_EQ(ov.Get(&second, 1), 0);
    EXPECT_TRUE(first->flags & 0x10000000);
    EXPECT_TRUE(second->flags & 0x80000000);
    EXPECT_EQ(ov.SortInsert(new BlkAnalyseItem{1, 1, 0, 0, 0, 0}, nullptr, 1), -506);
}

TEST(ObjectSortList, OrdersByComparator) {
    struct IntOrder : OdSortable {
        int Compare(void* a, void* b) override {
            return *static_cast<int*>(a) - *static_cast<int*>(b);
        }
    } order;
    ObjectSortList list;
    // The comparator is a pointer to a virtual member of the base, so the call through the order
    // object reaches IntOrder's override.
    ASSERT_EQ(list.Init(sizeof(int), &order, &OdSortable::Compare, 4), 0);
    int key = 4, out = -1;
    uint32_t pos = 99;
    EXPECT_EQ(list.Search(&key, &pos, &out), -502);
    EXPECT_EQ(pos, 0u);
    for (int v : {5, 1, 3}) EXPECT_EQ(list.SortedInsert(&v, nullptr), 0);
    int got[3];
    for (uint32_t i = 0; i < 3; ++i) list.Get(i, &got[i]);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 3);
    EXPECT_EQ(got[2], 5);
    // A failed search still reports where the key belongs: 4 goes between 3 and 5, hence position
    // 2. The output element is left alone and keeps its -1.
    EXPECT_EQ(list.Search(&key, &pos, &out), -502);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(out, -1);
    key = 3;
    EXPECT_EQ(list.Search(&key, &pos, &out), 0);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(out, 3);
    uint32_t at = 0;
    EXPECT_EQ(list.SortedInsert(&key, &at), 0);
    EXPECT_EQ(at, 1u);  // before the equal element
    OdSortable base;
    ObjectSortList front;
    ASSERT_EQ(front.Init(sizeof(int), &base, &OdSortable::Compare1, 4), 0);
    for (int v : {7, 8}) front.SortedInsert(&v, nullptr);
    front.Get(0, &got[0]);
    EXPECT_EQ(got[0], 8);
}

// ---- A crash in the middle of a commit ----

namespace {
int KillAtInPlaceWrite(int point, uint32_t index) {
    // Lets the in-place write with index 0 pass and kills the process at the next one, so the file
    // holds part of the commit's changes. SIGKILL cannot be caught: no destructor or clean-up
    // runs, as in a real crash.
    if (point == FT_POINT_IN_PLACE_WRITE && index >= 1) ::kill(::getpid(), SIGKILL);
    return 0;
}
}  // namespace

// A child process changes a committed file and dies inside its commit; the parent then recovers
// and checks the result. The set-up closes the file and destroys its transaction manager before
// the fork, so the child inherits no open state.
TEST_F(BlkTest, CrashDuringCommitLeavesAConsistentFile) {
    // Set-up: a file with records of many sizes, committed.
    std::vector<uint32_t> ids;
    {
        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        ASSERT_EQ(tm.Recover(OdString(dir.Path().c_str())), 0);
        tm.SetRecoveryMode(1);
        ASSERT_EQ(Create(64, 3, 0x3, 0, &tm), 0);
        ASSERT_EQ(tm.Begin(0), 1);
        for (uint32_t i = 1; i <= 40; ++i)
            ids.push_back(NewClusters(1 + i % 7, static_cast<unsigned char>(i)));
        // A long record keeps the child's changes before it apart from the new records behind
        // it, so that the commit writes in place more than once and dies between two writes.
        NewClusters(200, 0x77);
        ASSERT_EQ(tm.Commit(0), 0);
        ASSERT_EQ(BlkClose(h), 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        tm.Recover(OdString(dir.Path().c_str()));
        tm.SetRecoveryMode(1);
        // The child leaves through _Exit on each path, which skips destructors and exit handlers
        // that belong to the parent's test. The code tells which step failed, and the parent
        // rejects any normal exit.
        if (Reopen(0x3, 0, &tm) != 0) std::_Exit(3);
        tm.Begin(0);
        // Deletes ids[0], ids[5] and so on, eight records in all, then makes 30 new ones that may
        // take their areas. ids[1] grows to 700 zero bytes, while ids[2] is left alone for
        // comparison.
        for (std::size_t k = 0; k < ids.size(); k += 5) BlkDelet(h, ids[k]);
        for (uint32_t i = 0; i < 30; ++i) NewClusters(1 + i % 11, 0xEE);
        unsigned char big[700] = {};
        BlkWrite(h, ids[1], big, sizeof big, 0);
        // Set only after the changes and only in the child, so neither the set-up commit nor the
        // parent's recovery can trigger it.
        FtSetCommitHook(&KillAtInPlaceWrite);
        tm.Commit(0);
        std::_Exit(4);  // not reached: the hook kills the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    FileTransactionManager tm;
    tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    // Recovery comes before the reopen, so that the handle loads its free-store state from the
    // repaired file and not from the half-written one.
    ASSERT_EQ(tm.Recover(OdString(dir.Path().c_str())), 0);
    ASSERT_EQ(Reopen(0x3, 0, &tm), 0);
    BlkAnalyseObj an(64);
    ASSERT_EQ(BlkAnalyse(h, &an, 0x2 | 0x8000000 | 0x4000000), 0);
    EXPECT_EQ(an.overlaps, 0u);
    // Every cluster that no record covers is a listed free area or a free-store block.
    BlkStateExtParam* s = new BlkStateExtParam();
    s->options = 1;
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->misplacedFreeAreas, 0u);
    EXPECT_EQ(s->freeClusters, h->freeClusters);
    EXPECT_EQ(s->freeAreas, h->freeAreas);
    // The three kinds of cluster must add up to the used range: a lost cluster makes the sum too
    // small, one counted twice makes it too large.
    EXPECT_EQ(s->recordClusters + s->freeClusters + s->freeStoreClusters, h->highestUsed);
    uint32_t covered = 0;
    for (uint32_t i = 0; i < an.GetNum(); ++i) {
        BlkAnalyseItem* item = nullptr;
        an.Get(&item, i);
        // Items with this flag are left out; the clusters of the rest must equal the record
        // clusters of the status run, so two separate scans of the file confirm each other.
        if (!(item->flags & 0x20000000)) covered += item->clusters;
    }
    EXPECT_EQ(covered, s->recordClusters);
    // The committed result is complete: the deleted records are gone and the new ones readable.
    unsigned char buf[800];
    uint32_t len = 0;
    for (std::size_t k = 0; k < ids.size(); k += 5) {
        const int r = BlkRead(h, ids[k], sizeof buf, buf, &len, 0);
        if (r >= 0) {
            EXPECT_EQ(buf[0], 0xEE);  // the id now holds a new record
        }
    }
    EXPECT_EQ(BlkRead(h, ids[1], sizeof buf, buf, &len, 0), 301);
    EXPECT_EQ(len, 700u);
    // ids[2] was made with i = 3, so its bytes are 3 and it has 4 clusters, 242 data bytes, less
    // than the buffer.
    EXPECT_EQ(BlkRead(h, ids[2], sizeof buf, buf, &len, 0), 301);
    EXPECT_EQ(buf[0], 3);
    BlkFreeParam(h, s);
    ASSERT_EQ(BlkClose(h), 0);
}

namespace {
// What a child reports after each commit returned: the transaction and the records it added.
struct CommitNote {
    // Sent through the pipe as raw bytes, which works because both ends are the same program after
    // a fork. It is far below the size up to which pipe writes are atomic, so notes do not arrive
    // in pieces.
    uint32_t transaction;
    uint32_t ids[3];
};

// Every cluster below the highest in use is a record's, a listed free area's or the free
// store's, with no free area misplaced.
void ExpectEveryClusterAccountedFor(blkh_t* h) {
    BlkStateExtParam* s = new BlkStateExtParam();
    s->options = 1;
    // EXPECT rather than ASSERT here and below, so that a failed check does not return early and
    // the parameter block is still freed.
    EXPECT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->misplacedFreeAreas, 0u);
    EXPECT_EQ(s->recordClusters + s->freeClusters + s->freeStoreClusters, h->highestUsed);
    BlkFreeParam(h, s);
}

// The data of record j of transaction t: its length and every byte say where it came from.
std::vector<unsigned char> KillData(uint32_t t, uint32_t j) {
    // For t = 1, j = 2 the length is 20 + (7 + 26) % 300 = 53 and the fill is 5. Lengths stay
    // between 20 and 319, so a 512-byte buffer takes any of them.
    return std::vector<unsigned char>(20 + (t * 7 + j * 13) % 300, static_cast<unsigned char>(t * 3 + j));
}
}  // namespace

// In each of 25 rounds a child commits transactions without end and reports each one, the parent
// kills it, recovers the file and compares it with the reports. A counter record rewritten in each
// transaction tells how far the file really got.
TEST_F(BlkTest, KilledInTheMiddleOfCommitsLosesNoCommittedRecord) {
    uint32_t counterId = 0;
    {
        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        tm.SetRecoveryMode(1);
        ASSERT_EQ(Create(64, 3, 0x3, 0, &tm), 0);
        ASSERT_EQ(tm.Begin(0), 1);
        const uint32_t zero = 0;
        ASSERT_EQ(BlkNew(h, &counterId, &zero, 4, 0), 0);
        ASSERT_EQ(tm.Commit(0), 0);
        ASSERT_EQ(BlkClose(h), 0);
    }
    std::map<uint32_t, std::vector<unsigned char>> committed;  // record id -> its data
    uint32_t lastCommitted = 0;
    for (uint32_t round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Taken before the fork, so the child goes on with the number after the last transaction
        // found in the file.
        const uint32_t from = lastCommitted;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            FileTransactionManager tm;
            tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
            if (tm.Recover(OdString(dir.Path().c_str())) != 0) std::_Exit(3);
            tm.SetRecoveryMode(1);
            if (Reopen(0x3, 0, &tm) != 0) std::_Exit(4);
            for (uint32_t t = from + 1;; ++t) {
                CommitNote note{t, {0, 0, 0}};
                if (tm.Begin(0) != 1) std::_Exit(5);
                for (uint32_t j = 0; j < 3; ++j) {
                    const auto data = KillData(t, j);
                    if (BlkNew(h, &note.ids[j], data.data(), static_cast<uint32_t>(data.size()), 0) != 0)
                        std::_Exit(6);
                }
                if (BlkWrite(h, counterId, &t, 4, 0) != 0) std::_Exit(7);
                if (tm.Commit(0) != 0) std::_Exit(8);
                // The note goes out only after Commit returned 0, so whatever the parent reads
                // about must survive the kill.
                if (::write(fds[1], &note, sizeof note) != sizeof note) std::_Exit(9);
            }
        }
        ::close(fds[1]);
        // Kill the child right after its n-th commit came back: it is then inside the next one.
        const uint32_t wanted = 1 + round % 3;
        CommitNote note;
        uint32_t got = 0;
        // The parent has closed its own write end, so if the child ends early the read returns 0
        // and the loop stops instead of waiting for ever.
        while (got < wanted && ::read(fds[0], &note, sizeof note) == sizeof note) {
            for (uint32_t j = 0; j < 3; ++j) committed[note.ids[j]] = KillData(note.transaction, j);
            lastCommitted = note.transaction;
            ++got;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waits for the child's death before draining the pipe: no further note can arrive then,
        // and the drain loop ends at the end of the pipe.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Notes written before the kill still count as committed.
        while (::read(fds[0], &note, sizeof note) == sizeof note) {
            for (uint32_t j = 0; j < 3; ++j) committed[note.ids[j]] = KillData(note.transaction, j);
            lastCommitted = note.transaction;
        }
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
        ASSERT_EQ(got, wanted);

        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        ASSERT_EQ(tm.Recover(OdString(dir.Path().c_str())), 0);
        ASSERT_EQ(Reopen(0x3, 0, &tm), 0);
        // The transaction in flight is there whole or not at all.
        uint32_t counter = 0, len = 0;
        ASSERT_EQ(BlkRead(h, counterId, 4, &counter, &len, 0), 0);
        // One more than the last note is right too: the kill may fall after the commit took effect
        // but before its note was written, or recovery may complete it. The records were written
        // in the same transaction as the counter.
        EXPECT_TRUE(counter == lastCommitted || counter == lastCommitted + 1) << counter;
        // Goes on from the file's counter, not from the notes, so that the next child does not use
        // a transaction number twice.
        lastCommitted = counter;
        std::vector<unsigned char> buf(512);
        for (const auto& [id, data] : committed) {
            ASSERT_GE(BlkRead(h, id, static_cast<uint32_t>(buf.size()), buf.data(), &len, 0), 0) << id;
            ASSERT_EQ(len, data.size()) << id;
            ASSERT_TRUE(std::equal(data.begin(), data.end(), buf.begin())) << id;
        }
        ExpectEveryClusterAccountedFor(h);
        ASSERT_EQ(BlkClose(h), 0);
        h = nullptr;
    }
    // At least one commit is awaited in each round, with three records each, and nothing is
    // deleted, so no id is given out twice: at least 75 entries.
    EXPECT_GE(committed.size(), 25u * 3);
}

// Records stored in gathered transactions, one of them aborted, grown over the file's end: the
// block file's own state follows the callers' transactions, and after the group's commit and a
// reopen every committed record is there, the aborted one is not, and the free store accounts
// for every cluster.
TEST_F(BlkTest, RecordsOfAGroupOfTransactions) {
    FileTransactionManager tm;
    tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    tm.SetRecoveryMode(1);
    ASSERT_EQ(Create(64, 3, 0x3, 0, &tm), 0);
    ASSERT_EQ(tm.SetCommitGroup(4), 0);
    std::map<uint32_t, unsigned char> kept;  // record id -> its fill
    uint32_t aborted = 0;
    for (uint32_t t = 1; t <= 4; ++t) {
        SCOPED_TRACE(t);
        // With a commit group set, Begin returns 2 and Commit 1, where the ungrouped tests above
        // get 1 and 0. A caller that tests Commit for 0 alone would take a gathered transaction
        // for a failure.
        ASSERT_EQ(tm.Begin(0), 2);
        const unsigned char fill = static_cast<unsigned char>(0x10 * t);
        std::vector<uint32_t> ids;
        for (uint32_t j = 0; j < 5; ++j) ids.push_back(NewClusters(2 + 3 * j, fill));
        if (t == 2) {
            // Aborts while the first transaction is gathered but not yet written, so the abort
            // must undo these five records and leave the earlier ones in place.
            tm.Abort(0);
            aborted = ids.back();
            continue;
        }
        ASSERT_EQ(tm.Commit(0), 1);  // the aborted one does not count: the group waits
        for (uint32_t id : ids) kept[id] = fill;
    }
    // Three of the four transactions were committed, one short of the group size, so nothing has
    // triggered the group's write and CommitGroup has to do it before the reopen.
    ASSERT_EQ(tm.GatheredTransactions(), 3u);
    ASSERT_EQ(tm.CommitGroup(), 0);
    ASSERT_EQ(Reopen(0x3, 0, &tm), 0);
    std::vector<unsigned char> buf(64 * 20);
    uint32_t len = 0;
    for (const auto& [id, fill] : kept) {
        ASSERT_GE(BlkRead(h, id, static_cast<uint32_t>(buf.size()), buf.data(), &len, 0), 0) << id;
        // Stops here on an empty record, since len is unsigned and len - 1 would wrap round to a
        // huge index below.
        ASSERT_GT(len, 0u) << id;
        EXPECT_EQ(buf[0], fill) << id;
        EXPECT_EQ(buf[len - 1], fill) << id;
    }
    // A later transaction may have been given the aborted record's id again. Only if none was must
    // reading it fail.
    if (kept.count(aborted) == 0) {
        EXPECT_LT(BlkRead(h, aborted, static_cast<uint32_t>(buf.size()), buf.data(), &len, 0), 0);
    }
    ExpectEveryClusterAccountedFor(h);
}
