// Cluster caches of byte streams: the recent-clusters ring (when it stores, what it lets go,
// failed stores), the compound-document cache's slots, and a client's cache plugged into a
// stream.
#include <string>
#include <vector>

#include "streamtest.h"

namespace {

// A cache that keeps nothing and records the calls it receives.
class RecordingCache : public OdClusterCache {
public:
    void PutInto(OdCluster*, unsigned long number) override { calls.push_back("put " + std::to_string(number)); }
    void Empty() override { calls.push_back("empty"); }
    void Connect(OdStorage*) override { calls.push_back("connect"); }
    void Disconnect(OdStorage*) override { calls.push_back("disconnect"); }
    unsigned long Size() override { return 2; }
    std::vector<std::string> calls;
};

}  // namespace

class ClusterCacheTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        owner = NewStream();
    }
    void TearDown() override {
        for (OdCluster* cluster : clusters) cluster->Forget();
        if (owner) owner->Forget();
        StreamTest::TearDown();
    }
    // A cluster of the database (or transient), changed or not; the test keeps one link count.
    OdCluster* Cluster(bool changed, bool assigned = true) {
        auto* cluster = new OdCluster();
        if (assigned) {
            EXPECT_EQ(cluster->Assign(&base), 0);
        }
        cluster->clusterNum = static_cast<uint32_t>(clusters.size());
        if (changed) cluster->flags = OdCluster::IS_DIRTY;
        clusters.push_back(cluster);
        return cluster;
    }

    // Written to the data file: the object manager gave the cluster its record address.
    static bool Written(const OdCluster* cluster) { return cluster->GetObjId().GetBlock() > 1; }

    OdStorage* owner = nullptr;
    std::vector<OdCluster*> clusters;
};

TEST_F(ClusterCacheTest, TheRingStoresWhenItsLastSlotFills) {
    OdStorageClusterCache ring(owner, 10);
    // Every third cluster was only read.
    for (int i = 0; i < 10; ++i) Cluster(i % 3 != 0);
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(ring.Add(clusters[static_cast<size_t>(i)]), 0);
        EXPECT_EQ(clusters[static_cast<size_t>(i)]->GetLinkCount(), 2);
    }
    EXPECT_EQ(ring.Held(), 9);
    EXPECT_EQ(ring.GetNext(), 9);
    for (OdCluster* cluster : clusters) EXPECT_FALSE(Written(cluster));

    ASSERT_EQ(ring.Add(clusters[9]), 0);
    EXPECT_EQ(ring.Held(), 0);
    EXPECT_EQ(ring.GetNext(), 0);
    for (size_t i = 0; i < clusters.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Written(clusters[i]), i % 3 != 0);
        EXPECT_EQ(clusters[i]->flags & OdCluster::IS_DIRTY, 0);
        EXPECT_EQ(clusters[i]->GetLinkCount(), 1);  // the ring let go
    }
}

TEST_F(ClusterCacheTest, AdditionsTheRingRefusesOrHoldsAlready) {
    OdStorageClusterCache ring(owner, 10);
    OdCluster* cluster = Cluster(true);
    EXPECT_EQ(ring.Add(nullptr), -1);
    ASSERT_EQ(ring.Add(cluster), 0);
    EXPECT_EQ(ring.Add(cluster), 1);
    EXPECT_EQ(ring.GetNext(), 1);
    EXPECT_EQ(cluster->GetLinkCount(), 2);
    // Removing a cluster the ring does not hold changes nothing.
    OdCluster* other = Cluster(true);
    EXPECT_EQ(ring.Remove(other), 0);
    EXPECT_EQ(other->GetLinkCount(), 1);
    EXPECT_EQ(ring.Remove(cluster), 0);
    EXPECT_FALSE(ring.Contains(cluster));
    EXPECT_EQ(cluster->GetLinkCount(), 1);
    EXPECT_EQ(ring.GetNext(), 1);
}

TEST_F(ClusterCacheTest, ARingOfOneSlotStoresAtEveryAddition) {
    for (const unsigned short slots : {1, 0}) {  // 0 is taken as 1
        SCOPED_TRACE(slots);
        OdStorageClusterCache ring(owner, slots);
        EXPECT_EQ(ring.GetCount(), 1);
        for (int i = 0; i < 3; ++i) {
            OdCluster* cluster = Cluster(true);
            ASSERT_EQ(ring.Add(cluster), 0);
            EXPECT_TRUE(Written(cluster));
            EXPECT_EQ(ring.Held(), 0);
        }
    }
}

TEST_F(ClusterCacheTest, AFailedStoreIsReportedAndEveryClusterIsLetGo) {
    OdStorageClusterCache ring(owner, 10);
    OdCluster* unstorable = Cluster(true, false);  // no database: its store fails
    OdCluster* later = Cluster(true);
    ASSERT_EQ(ring.Add(unstorable), 0);
    ASSERT_EQ(ring.Add(later), 0);
    EXPECT_EQ(ring.Flush(), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(unstorable->GetLinkCount(), 1);
    EXPECT_EQ(later->GetLinkCount(), 1);
    // The collected store was ended all the same.
    EXPECT_EQ(owner->TransientFlags() & OdStorage::COLLECTSTORE_ACTIVE, 0);

    OdStorageClusterCache orphan(nullptr, 10);
    EXPECT_EQ(orphan.Flush(), OdERR_NOT_ASSIGNED);
}

TEST_F(ClusterCacheTest, AStreamReportsAFailedFlushAndEmptiesItsRing) {
    OdCluster* unstorable = Cluster(true, false);
    ASSERT_EQ(owner->RecentClusters()->Add(unstorable), 0);
    EXPECT_EQ(owner->Flush(), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(owner->RecentClusters()->Held(), 0);
    EXPECT_EQ(unstorable->GetLinkCount(), 1);
    EXPECT_EQ(owner->TransientFlags() & OdStorage::COLLECTSTORE_ACTIVE, 0);
}

TEST_F(ClusterCacheTest, ResizingTheRingStoresWhatItHeld) {
    OdStorageClusterCache ring(owner, 10);
    OdCluster* cluster = Cluster(true);
    ASSERT_EQ(ring.Add(cluster), 0);
    ring.SetSize(3);
    EXPECT_EQ(ring.GetCount(), 3);
    EXPECT_EQ(ring.Held(), 0);
    EXPECT_TRUE(Written(cluster));
    EXPECT_EQ(cluster->GetLinkCount(), 1);
}

TEST_F(ClusterCacheTest, TheCompoundDocumentCacheKeepsClustersByNumber) {
    OdOLEClusterCache cache;
    EXPECT_EQ(cache.Size(), 10u);
    OdCluster* first = Cluster(false);
    OdCluster* second = Cluster(false);
    OdCluster* outside = Cluster(false);
    cache.PutInto(outside, 10);
    EXPECT_EQ(cache.GetFrom(10), nullptr);
    EXPECT_EQ(outside->GetLinkCount(), 1);

    cache.PutInto(first, 3);
    cache.PutInto(first, 3);  // the same cluster again changes nothing
    EXPECT_EQ(first->GetLinkCount(), 2);
    OdCluster* got = cache.GetFrom(3);
    EXPECT_EQ(got, first);
    EXPECT_EQ(first->GetLinkCount(), 3);
    got->Forget();
    cache.PutInto(second, 3);  // another cluster replaces it
    EXPECT_EQ(first->GetLinkCount(), 1);
    EXPECT_EQ(second->GetLinkCount(), 2);

    cache.HandsOff(3);  // let go without giving the link count back
    EXPECT_EQ(cache.GetFrom(3), nullptr);
    EXPECT_EQ(second->GetLinkCount(), 2);
    second->Forget();

    cache.PutInto(first, 0);
    cache.PutInto(second, 9);
    cache.RemoveFrom(0);
    EXPECT_EQ(first->GetLinkCount(), 1);
    cache.Empty();
    EXPECT_EQ(second->GetLinkCount(), 1);
    EXPECT_EQ(cache.GetFrom(9), nullptr);

    OdClusterCache nothing;
    nothing.PutInto(first, 0);
    EXPECT_EQ(nothing.GetFrom(0), nullptr);
    EXPECT_EQ(nothing.Size(), 0u);
}

TEST_F(ClusterCacheTest, APluggedCacheIsEmptiedAndDisconnectedButNeverDeleted) {
    RecordingCache first;
    RecordingCache second;
    owner->SetClusterCache(&first);
    ASSERT_EQ(owner->WriteAt(4096, "ab", 2, nullptr), 0);
    owner->SetClusterCache(&second);
    // Cluster 1 offered when it was made (the write found it in the ring); never a connect.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"put 1", "empty", "disconnect"}));
    EXPECT_EQ(owner->GetClusterCache(), &second);
    // The cache took nothing: clusters 0 (made with the stream) and 1 went through the ring.
    EXPECT_EQ(owner->RecentClusters()->Held(), 2);
    owner->Forget();
    owner = nullptr;
    EXPECT_EQ(second.calls, (std::vector<std::string>{"empty", "disconnect"}));
}
