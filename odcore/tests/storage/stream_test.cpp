// Byte streams on a real data file: positioned reads and writes, the size and its clusters, lent
// clusters, region locks, read-ahead, flushing and the changes held in memory when a stream ends,
// and a stream written by another process.
#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odlockspec.h>
#include <odcore/odobjstate.h>

#include <odbasics/odmsgbox.h>

#include <cstring>
#include <fstream>

#include "streamtest.h"

using streamtest::Pattern;

// Offset 4096 is the first byte of cluster 1, as a cluster holds 4096 bytes. The size becomes
// 4097, one past the byte written, although bytes 10 to 4095 were never written.
TEST_F(StreamTest, AByteWrittenPastTheFirstClusterGrowsTheStreamByOneCluster) {
    OdStorage* stream = NewStream();
    ASSERT_EQ(stream->SetSize(10), 0);
    const char byte = 'x';
    unsigned long written = 0;
    ASSERT_EQ(stream->WriteAt(4096, &byte, 1, &written), 0);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(stream->GetSize(), 4097u);
    ASSERT_EQ(stream->cluster.GetNum(), 2u);
    OdCluster* second = nullptr;
    ASSERT_EQ(stream->cluster.Get(second, 1, OdSTART), 0);
    EXPECT_EQ(second->clusterNum, 1u);
    EXPECT_EQ(second->data[0], 'x');
    // Each Get is paired with an Unget, which gives the cluster back before the stream is flushed
    // and ended.
    stream->cluster.Unget(second);
    EXPECT_EQ(stream->Flush(), 0);
    stream->Forget();
}

TEST_F(StreamTest, ABytePatternSurvivesAReopen) {
    OdStorage* stream = NewStream();
    // 20603 bytes make five full clusters and a sixth with 123 bytes, so the partly filled last
    // cluster is covered as well.
    const std::vector<char> bytes = Pattern(5 * 4096 + 123);
    unsigned long written = 0;
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), &written), 0);
    ASSERT_EQ(written, bytes.size());
    ASSERT_EQ(stream->Flush(), 0);
    const OdRef ref = RefOf(stream);
    stream->Forget();
    // Without the reopen the stream could be answered from objects still in memory, and the test
    // would say nothing about the file.
    Reopen();
    OdStorage* again = Load(ref);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetSize(), bytes.size());
    ASSERT_EQ(again->cluster.GetNum(), 6u);
    // The stored list names each cluster's record address: loading needs no search.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_GT(again->cluster.ReferenceAt(i)->GetRef().GetObjId().GetBlock(), 1u) << i;
    EXPECT_EQ(Content(again), bytes);
    again->Forget();
}

// The stream is 4097 bytes long, one byte into its second cluster. A read of 5000 from position
// 100 is cut to 4097 - 100 = 3997 bytes. Reading at or past the end is no error: it answers 0 with
// nothing copied.
TEST_F(StreamTest, ReadsStopAtTheSize) {
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(4097);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    struct Case {
        const char* name;
        unsigned long pos;
        unsigned long len;
        unsigned long copied;
    };
    const Case cases[] = {
        {"across the cluster border, clamped", 100, 5000, 3997},
        {"inside one cluster", 10, 20, 20},
        {"the last byte", 4096, 1, 1},
        {"at the size", 4097, 10, 0},
        {"beyond the size", 9000, 10, 0},
        {"nothing asked", 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is one byte longer than the request, so the mark behind the copied bytes
        // exists even when the whole request is met.
        std::vector<char> buffer(c.len + 1, '#');
        // The start value 77 shows that the count is written even when nothing is copied.
        unsigned long read = 77;
        EXPECT_EQ(stream->ReadAt(c.pos, buffer.data(), c.len, &read), 0);
        EXPECT_EQ(read, c.copied);
        // The comparison is skipped for empty reads because position 9000 would form a pointer
        // outside the 4097 expected bytes.
        if (c.copied > 0) {
            EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + c.pos, c.copied), 0);
        }
        EXPECT_EQ(buffer[c.copied], '#');  // nothing written past the bytes copied
    }
    stream->Forget();
}

// The cluster count is the size divided by 4096 and rounded up, but at least one. So 4096 needs
// one cluster, 4097 two, and 40000 ten, since nine hold only 36864 bytes.
TEST_F(StreamTest, TheSizeAddsAndDeletesClusters) {
    OdStorage* stream = NewStream();
    struct Step {
        unsigned long size;
        uint32_t clusters;
    };
    // 0 keeps one cluster; shrinking deletes the clusters from the database.
    const Step steps[] = {{0, 1}, {1, 1}, {4096, 1}, {4097, 2}, {40000, 10}, {8192, 2}, {0, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.size);
        ASSERT_EQ(stream->SetSize(s.size), 0);
        EXPECT_EQ(stream->GetSize(), s.size);
        ASSERT_EQ(stream->cluster.GetNum(), s.clusters);
        // The stored objects are counted after a flush, so clusters added or dropped in this step
        // are in the database by then.
        ASSERT_EQ(stream->Flush(), 0);
        EXPECT_EQ(StoredObjects(), static_cast<int>(s.clusters) + 1);  // and the stream
        for (uint32_t i = 0; i < s.clusters; ++i) {
            OdCluster* c = nullptr;
            ASSERT_EQ(stream->cluster.Get(c, i, OdSTART), 0);
            // A cluster's own number has to match its place in the list after growing and
            // shrinking alike.
            EXPECT_EQ(c->clusterNum, i);
            stream->cluster.Unget(c);
        }
    }
    const OdRef ref = RefOf(stream);
    stream->Forget();
    Reopen();
    OdStorage* again = Load(ref);
    EXPECT_EQ(again->GetSize(), 0u);
    EXPECT_EQ(again->cluster.GetNum(), 1u);
    again->Forget();
}

TEST_F(StreamTest, TheSameSizeStoresNothing) {
    OdStorage* stream = NewStream();
    ASSERT_EQ(stream->SetSize(5000), 0);
    ASSERT_EQ(stream->Flush(), 0);
    // A stored stream changed only in memory: SetSize to the size it has (same cluster count)
    // must not store it.
    stream->size = 4500;
    // Sizes 5000 and 4500 both need two clusters, so SetSize sees neither a new size nor a new
    // count and has no reason to mark the stream changed.
    ASSERT_EQ(stream->SetSize(4500), 0);
    EXPECT_EQ(stream->TransientFlags() & OdStorage::IS_DIRTY, 0);
    const OdRef ref = RefOf(stream);
    // The size in memory is put back before the stream ends. A 4500 found after the reopen could
    // then only have been stored by SetSize.
    stream->size = 5000;
    stream->Forget();
    Reopen();
    OdStorage* again = Load(ref);
    EXPECT_EQ(again->GetSize(), 5000u);
    again->Forget();
}

TEST_F(StreamTest, AnEmptyWriteBeyondTheSizeStillGrowsTheStream) {
    OdStorage* stream = NewStream();
    unsigned long written = 9;
    // A write of no bytes still moves the end of the stream to its position. Size 10000 lies
    // between 8192 and 12288, which gives three clusters.
    ASSERT_EQ(stream->WriteAt(10000, "", 0, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->GetSize(), 10000u);
    EXPECT_EQ(stream->cluster.GetNum(), 3u);
    // Beyond the 32-bit size a write is refused and nothing grows.
    EXPECT_EQ(stream->WriteAt(0xFFFFFFFFul, "ab", 2, &written), OdERR_ILLEGAL_PARAM);
    // The refused write would end at 0xFFFFFFFF + 2, which in 32 bits wraps round to 1. It has to
    // be refused before the size is touched, or a wrapped end would look like a place inside the
    // stream.
    EXPECT_EQ(stream->GetSize(), 10000u);
    stream->Forget();
}

// Lending hands out a pointer into a cluster's own data instead of copying. It reaches no further
// than that cluster, so the length available can differ from the length asked for: at position 100
// it is 4096 - 100 = 3996, though only 10 were wanted.
TEST_F(StreamTest, LentClustersPointIntoTheStream) {
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(3 * 4096);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    struct Case {
        const char* name;
        unsigned long pos;
        unsigned long len;
        int result;
        unsigned long avail;
    };
    const Case reads[] = {
        {"inside a cluster", 100, 10, 0, 3996},
        {"the last byte of a cluster", 4095, 1, 0, 1},
        {"nothing asked", 100, 0, 0, 0},
        {"the last byte of the stream", 3 * 4096 - 1, 1, 0, 1},
        {"past the size", 3 * 4096 - 1, 2, OdERR_END_OF_SET, 0},
    };
    OdStorageReadIterator iterator;
    for (const Case& c : reads) {
        SCOPED_TRACE(c.name);
        // The start value is neither null nor a usable address, so the null expected for an empty
        // request must have been written by the call.
        void* ptr = reinterpret_cast<void*>(1);
        unsigned long avail = 99;
        EXPECT_EQ(stream->AllocateForRead(iterator, c.pos, c.len, &ptr, &avail), c.result);
        // For a refused request only the result is checked. Pointer and length have no agreed
        // meaning then.
        if (c.result != 0) continue;
        EXPECT_EQ(avail, c.avail);
        if (c.len == 0) {
            EXPECT_EQ(ptr, nullptr);
        } else {
            ASSERT_NE(ptr, nullptr);
            EXPECT_EQ(*static_cast<char*>(ptr), bytes[c.pos]);
        }
    }
    // The iterator keeps hold of a cluster between calls. It is released before the stream is
    // changed and flushed.
    iterator.Release();

    // Writing at the last byte of a cluster lends one byte; beyond the size the stream grows.
    void* ptr = nullptr;
    unsigned long avail = 0;
    ASSERT_EQ(stream->AllocateForWrite(8191, 1, &ptr, &avail), 0);
    // Position 8191 is the last byte of cluster 1, so a caller with more to write has to ask again
    // for the next cluster.
    EXPECT_EQ(avail, 1u);
    *static_cast<char*>(ptr) = 'L';
    // The request ends at 20510, so the stream grows from 12288 to that size. The 20 bytes
    // available run to the new end of the stream, not to the end of cluster 5, which would be
    // 4086.
    ASSERT_EQ(stream->AllocateForWrite(5 * 4096 + 10, 20, &ptr, &avail), 0);
    EXPECT_EQ(stream->GetSize(), 5u * 4096 + 30);
    EXPECT_EQ(avail, 20u);
    // The text is exactly 20 characters long and is copied without its terminating zero. That is
    // why the check below builds its string with an explicit length.
    std::memcpy(ptr, "written through here", 20);
    // The bytes went straight into the clusters in memory, so they must all be in place before the
    // flush stores them.
    ASSERT_EQ(stream->Flush(), 0);
    const OdRef ref = RefOf(stream);
    stream->Forget();
    Reopen();
    OdStorage* again = Load(ref);
    const std::vector<char> content = Content(again);
    ASSERT_EQ(content.size(), 5u * 4096 + 30);
    EXPECT_EQ(content[8191], 'L');
    EXPECT_EQ(std::string(content.data() + 5 * 4096 + 10, 20), "written through here");
    EXPECT_EQ(content[100], bytes[100]);
    again->Forget();
}

TEST_F(StreamTest, LendingNeedsATransientRecordAndPlacesForTheAnswer) {
    OdStorage* stream = NewStream();
    ASSERT_EQ(stream->SetSize(100), 0);
    OdStorageReadIterator iterator;
    unsigned long avail = 5;
    // Without a place for the pointer the call answers 0 and leaves the rest alone, so success
    // does not mean that a cluster was lent.
    EXPECT_EQ(stream->AllocateForRead(iterator, 0, 1, nullptr, &avail), 0);
    EXPECT_EQ(avail, 5u);  // nothing done without a place for the pointer
    EXPECT_EQ(iterator.cluster, nullptr);
    // Taking the record away makes both calls fail, each with its own error code. It is put back
    // before Forget, so that the stream ends with the record it had.
    void* record = stream->transientMembers;
    stream->transientMembers = nullptr;
    void* ptr = nullptr;
    EXPECT_EQ(stream->AllocateForRead(iterator, 0, 1, &ptr, &avail), OdERR_STREAM_NO_TRANSIENT);
    EXPECT_EQ(stream->AllocateForWrite(0, 1, &ptr, &avail), OdERR_STREAM_NO_RECORD_WRITE);
    stream->transientMembers = record;
    stream->Forget();
}

// Locks are set on whole clusters, so a region of bytes locks each cluster it touches. If part of
// the region lies past the last cluster, none may stay locked.
TEST_F(StreamTest, RegionLocksCoverTheirClustersOrNothing) {
    OdStorage* stream = NewStream();
    ASSERT_EQ(stream->SetSize(3 * 4096), 0);
    ASSERT_EQ(stream->Flush(), 0);
    auto lockOf = [&](uint32_t number) {
        OdObjStateMaxLock strongest;
        // An object nobody locked or watched has no entry.
        const int rc = stream->cluster.ReferenceAt(number)->GetObjectInfo(strongest);
        // A cluster without an entry counts as unlocked, so the checks can compare lock modes
        // alone.
        if (rc == OdERR_NO_OBJECT_ENTRY) return OdNO_LOCK_MODE;
        EXPECT_EQ(rc, 0);
        return strongest.mode;
    };
    // From the middle of cluster 0 into cluster 1.
    ASSERT_EQ(stream->LockRegion(4000, 200, OdLOCK_WRITE), 0);
    EXPECT_EQ(lockOf(0), OdLOCK_WRITE);
    EXPECT_EQ(lockOf(1), OdLOCK_WRITE);
    EXPECT_EQ(lockOf(2), OdNO_LOCK_MODE);
    ASSERT_EQ(stream->UnlockRegion(4000, 200, OdLOCK_WRITE), 0);
    EXPECT_EQ(lockOf(0), OdNO_LOCK_MODE);
    EXPECT_EQ(lockOf(1), OdNO_LOCK_MODE);

    struct Case {
        const char* name;
        unsigned long pos;
        unsigned long len;
    };
    // The first region covers clusters 1 to 3, of which only 3 is missing. A loop that locks as it
    // goes would have taken 1 and 2 by then, which is why all three clusters are checked after the
    // refusal.
    const Case refused[] = {
        {"a region past the last cluster", 4096, 3 * 4096},
        {"a region from the size on", 3 * 4096, 1},
        {"a region from beyond the size", 5 * 4096, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stream->LockRegion(c.pos, c.len, OdLOCK_WRITE), OdERR_END_OF_SET);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(lockOf(i), OdNO_LOCK_MODE);
    }
    // An empty region covers no cluster and is accepted.
    EXPECT_EQ(stream->LockRegion(100, 0, OdLOCK_WRITE), 0);
    stream->Forget();
}

TEST_F(StreamTest, ReadAheadLoadsTheFollowingClusters) {
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(25 * 4096);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    ASSERT_EQ(stream->Flush(), 0);
    const OdRef ref = RefOf(stream);
    stream->Forget();
    Reopen();
    OdStorage* again = Load(ref);
    // Loading the stream brings in none of its clusters. The ten counted below are therefore the
    // work of the single read.
    EXPECT_EQ(ResidentClusters(again), 0);
    again->ActivateReadAhead();
    EXPECT_TRUE(again->TransientFlags() & OdStorage::READAHEAD_ACTIVE);
    char byte = 0;
    ASSERT_EQ(again->ReadAt(0, &byte, 1, nullptr), 0);
    EXPECT_EQ(byte, bytes[0]);
    // Cluster 0 (in the ring) and the 9 after it (held by read-ahead).
    EXPECT_EQ(ResidentClusters(again), 10);
    // Reading on reaches the clusters read ahead; the content stays the same.
    EXPECT_EQ(Content(again), bytes);
    again->Forget();
}

// The last hold on the stream has to store what is still changed in memory. Nobody calls Flush
// here, and after the reopen the bytes can only come from the file.
TEST_F(StreamTest, ChangesHeldInMemoryAreStoredWhenTheStreamEnds) {
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(4 * 4096 + 7);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    // Five clusters sit changed in the ring; nobody flushes.
    EXPECT_EQ(stream->RecentClusters()->Held(), 5);
    const OdRef ref = RefOf(stream);
    stream->Forget();
    Reopen();
    OdStorage* again = Load(ref);
    EXPECT_EQ(Content(again), bytes);
    again->Forget();
}

TEST_F(StreamTest, AStreamInATransactionIsWrittenByTheCommit) {
    // BeginTransaction answers 1 here, whereas the commit below answers 0 on success.
    ASSERT_EQ(base.BeginTransaction(), 1);
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(12 * 4096 + 1);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    ASSERT_EQ(stream->Flush(), 0);
    const OdRef ref = RefOf(stream);
    // The stream object ends before the commit. Its 13 clusters must stay with the transaction,
    // because the commit can no longer ask the stream for them.
    stream->Forget();
    ASSERT_EQ(base.CommitTransaction(), 0);
    Reopen();
    OdStorage* again = Load(ref);
    EXPECT_EQ(Content(again), bytes);
    again->Forget();
}

TEST_F(StreamTest, CompoundDocumentStreamsKeepTheirFirstTenClustersInTheirCache) {
    auto* stream = NewStream<OdOLEStorage>();
    ASSERT_NE(stream->GetClusterCache(), nullptr);
    const std::vector<char> bytes = Pattern(13 * 4096);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    OdClusterCache* cache = stream->GetClusterCache();
    for (unsigned long i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        OdCluster* cached = cache->GetFrom(i);
        // Clusters 0 to 9 stay in the cache of the stream and must not also sit in the ring of
        // recent clusters. A cluster that is not cached gives null.
        EXPECT_EQ(cached != nullptr, i < 10);
        if (cached) {
            EXPECT_EQ(cached->clusterNum, i);
            EXPECT_FALSE(stream->RecentClusters()->Contains(cached));
            // GetFrom returns the cluster with a hold of its own, which the caller gives back.
            cached->Forget();
        }
    }
    // Clusters 10, 11 and 12 went through the ring.
    EXPECT_EQ(stream->RecentClusters()->Held(), 3);
    ASSERT_EQ(stream->Flush(), 0);
    // All 13 clusters are stored whichever of the two places held them, plus the stream itself.
    EXPECT_EQ(StoredObjects(), 13 + 1);
    const OdRef ref = RefOf(stream);
    stream->Forget();
    Reopen();
    auto* again = Load<OdOLEStorage>(ref);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->GetClusterCache(), nullptr);
    EXPECT_EQ(Content(again), bytes);
    again->Forget();
}

// GetAddressPoint answers for the object's own class and its base classes, and null for unrelated
// ones. OdCluster is only used by streams and is no base of them, so it gets null.
TEST_F(StreamTest, IdentityAnswersForTheStreamClasses) {
    auto* stream = NewStream<OdOLEStorage>();
    struct Case {
        const OdClassIdentifier* identity;
        bool answers;
    };
    // This identity names class 95, the number of OdStorage, with another version. It answers too,
    // so the version does not decide.
    const OdClassIdentifier otherVersion(3, 95, nullptr);
    const Case cases[] = {{&OdOLEStorage::ClassIdentifier, true},
                          {&OdStorage::ClassIdentifier, true},
                          {&otherVersion, true},
                          {&OdObject::ClassIdentifier, true},
                          {&OdCluster::ClassIdentifier, false},
                          {&Panel::ClassIdentifier, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity->GetLocalClassId().GetClass());
        EXPECT_EQ(stream->GetAddressPoint(*c.identity) != nullptr, c.answers);
    }
    OdCluster cluster;
    EXPECT_EQ(cluster.GetAddressPoint(OdCluster::ClassIdentifier), &cluster);
    EXPECT_EQ(cluster.GetAddressPoint(OdStorage::ClassIdentifier), nullptr);
    // Offset 8191 splits into cluster 8191 / 4096 = 1 and offset 8191 - 4096 = 4095 in it.
    EXPECT_EQ(OdStorage::determineCluster(8191), 1u);
    EXPECT_EQ(OdStorage::determineOffset(8191), 4095u);
    stream->Forget();
}

// The child writes a stream, flushes it, closes the database and ends; the parent opens the
// database and reads the same bytes back.
TEST_F(StreamTest, AStreamWrittenByAnotherProcessReadsBackTheSameBytes) {
    // The database is closed before the fork, so the child does not inherit an open one. Each
    // process opens it for itself, and never both at the same time.
    ASSERT_EQ(base.Close(), 0);
    const std::vector<char> bytes = Pattern(7 * 4096 + 300, 5);
    const std::string refFile = Path("stream.ref");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the remaining tests nor the parent's exit
    // handlers. A failed ASSERT would be recorded in the child alone, so each step reports through
    // its own exit code instead.
    if (child == 0) {
        int rc = 0;
        if (OpenDatabase() != 0) _exit(10);
        auto* stream = new OdStorage();
        if (stream->Assign(&base) != 0) _exit(11);
        unsigned long written = 0;
        // Written out of order, in pieces that cross cluster borders.
        const size_t half = bytes.size() / 2;
        // The stream has 28972 bytes and half is 14486, which lies 2198 bytes into cluster 3. The
        // second half comes first and grows the stream to its full size; the first half must then
        // fill the front of cluster 3 without harming what is behind it.
        if (stream->WriteAt(half, bytes.data() + half, bytes.size() - half, &written) != 0) rc = 12;
        if (stream->WriteAt(0, bytes.data(), half, &written) != 0) rc = 13;
        if (stream->Flush() != 0) rc = 14;
        // The temporary stream is closed at the end of this statement. That matters because _exit
        // does not write out buffered file streams.
        std::ofstream(refFile) << stream->GetObjId().GetHigh() << ' '
                               << stream->GetObjId().GetLow() << ' '
                               << stream->GetObjId().GetBlock();
        stream->Forget();
        if (base.Close() != 0) rc = 15;
        _exit(rc);
    }
    int status = 0;
    // Waiting for the child ensures that it has closed the database before the parent opens it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    uint32_t high = 0, low = 0, block = 0;
    std::ifstream(refFile) >> high >> low >> block;
    // If the reference file were missing or empty, the numbers would stay 0 and the load below
    // would look for no real object.
    ASSERT_NE(low, 0u);
    ASSERT_EQ(OpenDatabase(), 0);
    const OdObjId id(static_cast<uint16_t>(high), low, block);
    OdStorage* stream = Load(OdRef(id, 0, OdClassId(95, 0)));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Content(stream), bytes);
    stream->Forget();
}

TEST_F(StreamTest, AClusterLentForWritingDoesNotOutliveAShrink) {
    OdStorage* stream = NewStream();
    void* ptr = nullptr;
    unsigned long avail = 0;
    // The request ends at 8207, so the stream grows to three clusters and cluster 2 is lent out as
    // changed.
    ASSERT_EQ(stream->AllocateForWrite(2 * 4096 + 5, 10, &ptr, &avail), 0);
    std::memcpy(ptr, "0123456789", 10);
    // The shrink keeps cluster 0 only. The lent pointer must not be used after this call.
    ASSERT_EQ(stream->SetSize(100), 0);
    ASSERT_EQ(stream->Flush(), 0);
    // Cluster 2 went with the shrink; storing the stream must not bring it back.
    EXPECT_EQ(StoredObjects(), 1 + 1);
    EXPECT_EQ(stream->cluster.GetNum(), 1u);
    stream->Forget();
}

namespace {

// Messages of the locks: a thread that turns its read hold into a write hold is reported.
int lockMessages = 0;
int CountMessage(const char*, const char*, unsigned int) {
    ++lockMessages;
    return 1;
}

}  // namespace

// Reading can have to store changed clusters to make room in the ring, and ending a stream stores
// them too. Both must manage without asking for a write hold while the thread has a read hold.
// Such an attempt would arrive as a message, so the test counts messages.
TEST_F(StreamTest, ReadingAndEndingStoreWithoutUpgradingTheReadersLock) {
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(23 * 4096);
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), nullptr), 0);
    // Three clusters sit changed in the ring; reading from cluster 3 on fills and flushes it.
    ASSERT_GT(stream->RecentClusters()->Held(), 0);
    // The counter is cleared after the first write, so only the read, the small write and the end
    // of the stream are counted.
    lockMessages = 0;
    const OdMessageBoxHook previous = OdSetMessageBoxHook(&CountMessage);
    std::vector<char> back(bytes.size());
    unsigned long read = 0;
    EXPECT_EQ(stream->ReadAt(0, back.data(), back.size(), &read), 0);
    EXPECT_EQ(back, bytes);
    // This change leaves Forget something to store. Otherwise the end of the stream would not be
    // tried.
    ASSERT_EQ(stream->WriteAt(5, "changed", 7, nullptr), 0);
    const OdRef ref = RefOf(stream);
    stream->Forget();  // stores the changed cluster
    // The previous hook is put back before the checks that follow, so messages from the reopen are
    // not counted here.
    OdSetMessageBoxHook(previous);
    EXPECT_EQ(lockMessages, 0);
    Reopen();
    OdStorage* again = Load(ref);
    // The eighth byte stays 0 and ends the string, as the stream holds only the seven letters.
    char word[8] = {};
    ASSERT_EQ(again->ReadAt(5, word, 7, nullptr), 0);
    EXPECT_STREQ(word, "changed");
    again->Forget();
}
