// The buffer cache: shared images, private versions, recycling and waiting for a filler.
#include <odcore/odcache.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

class CacheTest : public ::testing::Test {
protected:
    CacheTest() : cache(nullptr, 4) { cache.Init(256, 0, 0); }
    OdBufferCollection cache;
};

TEST_F(CacheTest, ReadersShareWritersGetPrivateVersions) {
    OdObjId id(0, 42);
    uint16_t hit = 9;
    OdBufInfo* a = cache.Register(id, 1, 1, hit, 0, 0, OdREG_READ);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(a->level, 0);
    EXPECT_EQ(a->owner, 0u);
    a->Grow(20);
    a->waitLock.Exit();  // filled
    OdBufInfo* b = cache.Register(id, 2, 1, hit, 0, 0, OdREG_READ);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(b->LinkCount(), 2);

    OdBufInfo* p1 = cache.Register(id, 1, 1, hit, 0, 0, OdREG_WRITE_COPY);
    EXPECT_EQ(hit, 1);  // copied from the shared version
    EXPECT_EQ(p1->dataLength, 20u);
    OdBufInfo* p2 = cache.Register(id, 2, 1, hit, 0, 0, OdREG_WRITE_COPY);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p1, p2);
    EXPECT_NE(p1, a);
    EXPECT_EQ(p1->level, 1);
    EXPECT_EQ(p2->owner, 2u);
    // A third transaction reads the shared version.
    OdBufInfo* c = cache.Register(id, 3, 1, hit, 0, 0, OdREG_READ);
    EXPECT_EQ(c, a);
    EXPECT_EQ(cache.ActiveCount(), 3u);

    // Level 2 over level 1 of the same transaction copies the level-1 image.
    p1->Grow(30);
    OdBufInfo* p12 = cache.Register(id, 1, 2, hit, 0, 0, OdREG_WRITE_COPY);
    EXPECT_NE(p12, p1);
    EXPECT_EQ(p12->dataLength, 30u);

    // Commit of level 1 moves the level-2 version down; an abort of level 0 drops the private ones.
    cache.Commit(1);
    EXPECT_EQ(p12->level, 1);
    cache.Abort(0);
    EXPECT_EQ(cache.ActiveCount(), 1u);  // only the shared image is left
    cache.Release(a);
    cache.Release(b);
    cache.Release(c);
    EXPECT_EQ(cache.ActiveCount(), 0u);
}

TEST_F(CacheTest, DeletedVersionsAndRevival) {
    OdObjId id(0, 5);
    uint16_t hit = 0;
    OdBufInfo* shared = cache.Register(id, 1, 1, hit, 0, 0, OdREG_READ);
    ASSERT_NE(shared, nullptr);
    shared->Grow(12);
    shared->waitLock.Exit();
    shared->SetDeleted(true);
    OdBufInfo* again = cache.Register(id, 1, 1, hit, 0, 0, OdREG_READ);
    EXPECT_EQ(again, shared);
    EXPECT_TRUE(again->IsDeleted());
    EXPECT_EQ(cache.Register(id, 1, 1, hit, 0, 0, OdREG_READ_UPDATE), nullptr);
    EXPECT_EQ(cache.Register(id, 1, 1, hit, 0, 0, OdREG_WRITE_COPY), nullptr);

    OdBufInfo* mine = cache.Register(id, 4, 1, hit, 0, 0, OdREG_WRITE_NEW);
    ASSERT_NE(mine, nullptr);
    mine->SetDeleted(true);
    OdBufInfo* revived = cache.Register(id, 4, 1, hit, 0, 0, OdREG_WRITE_NEW);
    EXPECT_EQ(revived, mine);
    EXPECT_FALSE(revived->IsDeleted());
    cache.Release(mine);
    cache.Release(revived);
    cache.Release(shared);
    cache.Release(again);
}

TEST_F(CacheTest, HeldAndRecycledEntries) {
    OdObjId id(0, 77);
    uint16_t hit = 0;
    const uint32_t spare = cache.SpareCount();
    OdBufInfo* e = cache.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
    EXPECT_EQ(cache.SpareCount(), spare - 1);
    e->Hold();
    e->Grow(12);
    cache.Release(e);
    EXPECT_EQ(cache.ActiveCount(), 1u);  // held: survives its last release
    EXPECT_EQ(e->LinkCount(), 0);
    OdBufInfo* same = cache.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
    EXPECT_EQ(same, e);
    EXPECT_EQ(hit, 1);
    cache.Release(same);
    EXPECT_EQ(cache.ActiveCount(), 0u);
    EXPECT_EQ(cache.SpareCount(), spare);  // recycled, reset
    EXPECT_EQ(e->dataLength, 0u);
}

TEST(CachePrefix, RecycledEntriesHaveZeroedPrefix) {
    OdBufferCollection cache(nullptr, 2);
    cache.Init(512, 4, 0);
    OdObjId id(0, 1);
    uint16_t hit = 0;
    OdBufInfo* e = cache.Register(id, 1, 1, hit, 0, 0, OdREG_WRITE_NEW);
    const unsigned char junk[4] = {1, 2, 3, 4};
    e->image.Put(junk, 0, 4);
    cache.Release(e);
    uint32_t n = 4;
    const unsigned char* p = e->image.Seek(0, 0, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
}

// Inside a large transaction many images stay active while each stored object registers and
// releases one more; the released entry is kept for the next registration then too, and must
// come back as a fresh one would: no id, owner, level, link or hold of its last use, no flags,
// no object entry, no data, a zeroed prefix, and zero bytes wherever the new data grows over
// what the last object wrote.
TEST(CacheRecycling, EntryReusedUnderManyActiveImagesComesBackClean) {
    constexpr uint16_t kSpares = 2;
    constexpr uint16_t kPrefix = 4;
    OdBufferCollection cache(nullptr, kSpares);
    cache.Init(512, kPrefix, 0);
    uint16_t hit = 0;
    std::vector<OdBufInfo*> open;  // the transaction's earlier objects, still active
    for (uint32_t i = 0; i < 20; ++i) {
        OdObjId id(0, 1000 + i);
        open.push_back(cache.Register(id, 7, 1, hit, 0, 0, OdREG_WRITE_NEW));
    }
    ASSERT_EQ(cache.SpareCount(), 0u);

    struct Use {
        bool deleted;
        uint8_t flags;
        uint32_t length;  // data written by the last user
        bool held;
    };
    const Use uses[] = {
        {false, 0, 40, false},
        {true, OdBUF_STATUS_MODIFIED, 300, false},
        {false, 0xFF, 5000, true},  // an image grown over several segments, held
        {true, 0, 12, false},
    };
    uint32_t next = 1;
    for (const Use& use : uses) {
        SCOPED_TRACE(use.length);
        OdObjId id(0, next++);
        OdBufInfo* e = cache.Register(id, 7, 1, hit, 0, 0, OdREG_WRITE_NEW);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->Grow(use.length));
        std::vector<unsigned char> junk(kPrefix + use.length, 0xA5);
        ASSERT_EQ(e->image.Put(junk.data(), 0, static_cast<int32_t>(junk.size())),
                  static_cast<int32_t>(junk.size()));
        e->SetDeleted(use.deleted);
        e->status[0] = use.flags;
        e->objectEntry = &junk;
        if (use.held) {
            e->Hold();
            cache.Release(e);  // the hold keeps it active, with no link left
            EXPECT_EQ(cache.SpareCount(), 0u);
            EXPECT_EQ(cache.ActiveCount(), 21u);
            e->IncrementLinkCount();  // a last link, released below
        }
        cache.Release(e);
        ASSERT_EQ(cache.SpareCount(), 1u);  // kept though 20 images are active

        OdObjId other(5, next++);
        OdBufInfo* again = cache.Register(other, 9, 2, hit, 0, 0, OdREG_WRITE_NEW);
        ASSERT_EQ(again, e);  // the kept entry serves the next object
        EXPECT_EQ(hit, 0);
        EXPECT_EQ(again->objectId, other);
        EXPECT_EQ(again->owner, 9u);
        EXPECT_EQ(again->level, 2);
        EXPECT_EQ(again->LinkCount(), 1);
        EXPECT_FALSE(again->IsDeleted());
        EXPECT_EQ(again->status[0], 0);
        EXPECT_EQ(again->status[1], 0);
        EXPECT_EQ(again->objectEntry, nullptr);
        EXPECT_EQ(again->dataLength, 0u);
        EXPECT_EQ(again->prefixLength, kPrefix);
        OdRecordHeader header;
        EXPECT_EQ(again->ReadHeader(header), 0u);  // no data: no header of the last object
        ASSERT_TRUE(again->Grow(use.length / 2 + 1));
        uint32_t n = kPrefix + again->dataLength;
        const unsigned char* p = again->image.Seek(0, 0, &n);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(n, kPrefix + again->dataLength);
        for (uint32_t b = 0; b < n; ++b) ASSERT_EQ(p[b], 0) << "byte " << b;
        // A value stored at the end reads back, and nothing of the last object around it.
        const int32_t value = 12345;
        const OdTypeMgr tm;
        ASSERT_EQ(again->StoreValue(again->dataLength, &value, OdT_LONG, tm, 1), 4u);
        int32_t back = 0;
        EXPECT_EQ(again->LoadValue(again->dataLength - 4, &back, OdT_LONG, tm, 1), 4u);
        EXPECT_EQ(back, value);
        cache.Release(again);
        ASSERT_EQ(cache.SpareCount(), 1u);
    }
    for (OdBufInfo* e : open) cache.Release(e);  // the commit: all kept for the next one
    EXPECT_EQ(cache.SpareCount(), 21u);
    EXPECT_EQ(cache.ActiveCount(), 0u);
}

// What the spares keep is bounded: the cache's spare count of entries with images of any size,
// beyond them at most 1,024 entries with images of at most 1 KB; no entry whose wait lock is
// still taken (a private version dropped by an abort while its lock was taken).
TEST(CacheRecycling, SparesStayBounded) {
    OdBufferCollection cache(nullptr, 2);
    cache.Init(512, 0, 0);
    ASSERT_EQ(cache.SpareCount(), 2u);
    uint16_t hit = 0;
    auto registerMany = [&](uint32_t first, uint32_t n) {
        std::vector<OdBufInfo*> entries;
        for (uint32_t i = 0; i < n; ++i) {
            OdObjId id(0, first + i);
            entries.push_back(cache.Register(id, 1, 1, hit, 0, 0, OdREG_WRITE_NEW));
        }
        return entries;
    };
    std::vector<OdBufInfo*> many = registerMany(1, 1100);
    for (OdBufInfo* e : many) cache.Release(e);
    EXPECT_EQ(cache.SpareCount(), 1024u);
    EXPECT_EQ(cache.ActiveCount(), 0u);

    OdBufferCollection other(nullptr, 2);
    other.Init(512, 0, 0);
    std::vector<OdBufInfo*> open;
    for (uint32_t i = 0; i < 10; ++i) {
        OdObjId id(0, 10 + i);
        open.push_back(other.Register(id, 1, 1, hit, 0, 0, OdREG_WRITE_NEW));
    }
    ASSERT_EQ(other.SpareCount(), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(open[i]->Grow(5000));
    for (OdBufInfo* e : open) other.Release(e);
    EXPECT_EQ(other.SpareCount(), 9u);  // two large images within the spare count, not a third

    OdBufInfo* busy = nullptr;
    for (uint32_t i = 0; i < 3; ++i) {
        OdObjId id(0, 100 + i);
        OdBufInfo* e = other.Register(id, 1, 3, hit, 0, 0, OdREG_WRITE_NEW);
        if (i == 1) busy = e;
    }
    ASSERT_EQ(busy->SetWaitForOtherThreadsIfAvailable(), std::thread::id());
    other.Abort(2);
    EXPECT_EQ(other.SpareCount(), 8u);  // the one with its wait lock taken is freed
    EXPECT_EQ(other.ActiveCount(), 0u);
    for (int i = 0; i < 8; ++i) {
        OdObjId id(0, 200 + static_cast<uint32_t>(i));
        OdBufInfo* e = other.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(hit, 0);
        EXPECT_EQ(e->waitLock.Owner(), std::this_thread::get_id());  // free for the filler
        other.Release(e);
    }
}

// The groups of one batch's objects, emptied by its commit or abort, are kept for the next
// batch (far beyond the spare count): each object of the next batch finds only its own entries,
// in (owner, level) order, and none of the objects before it.
TEST(CacheRecycling, GroupsKeptFromABatchHoldOnlyTheNextObjects) {
    OdBufferCollection cache(nullptr, 2);
    cache.Init(512, 0, 0);
    uint16_t hit = 0;
    constexpr uint32_t kBatch = 40;
    // Object i of a batch: one version at level 1, every third one at level 2 over it too.
    auto storeBatch = [&](uint32_t high) {
        std::vector<OdBufInfo*> entries;
        for (uint32_t i = 0; i < kBatch; ++i) {
            OdObjId id(high, 1000 - i);  // falling ids: groups made out of key order
            entries.push_back(cache.Register(id, 7, 1, hit, 0, 0, OdREG_WRITE_NEW));
            if (i % 3 == 0)
                entries.push_back(cache.Register(id, 7, 2, hit, 0, 0, OdREG_WRITE_NEW));
        }
        return entries;
    };
    auto checkBatch = [&](uint32_t high, const std::vector<OdBufInfo*>& entries) {
        ASSERT_EQ(cache.ActiveCount(), entries.size());
        // In key order: rising ids, and within one id level 1 before level 2.
        uint32_t index = 0;
        for (uint32_t i = kBatch; i-- > 0;) {
            SCOPED_TRACE(i);
            const OdObjId id(high, 1000 - i);
            EXPECT_TRUE(cache.Holds(id));
            OdBufInfo* e = cache.ActiveAt(index++);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->objectId, id);
            EXPECT_EQ(e->level, 1);
            if (i % 3 == 0) {
                OdBufInfo* upper = cache.ActiveAt(index++);
                ASSERT_NE(upper, nullptr);
                EXPECT_EQ(upper->objectId, id);
                EXPECT_EQ(upper->level, 2);
            }
            // The object's own level-2 version answers its owner's look-up, or none is there.
            OdObjId probe = id;
            OdBufInfo* found = cache.Register(probe, 7, 2, hit, 0, 0, OdREG_WRITE_NEW);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(hit, i % 3 == 0 ? 1 : 0);
            cache.Release(found);
        }
        EXPECT_EQ(cache.ActiveAt(index), nullptr);
        EXPECT_EQ(cache.ActiveCount(), entries.size());
    };
    std::vector<OdBufInfo*> first = storeBatch(1);
    checkBatch(1, first);
    for (OdBufInfo* e : first) cache.Release(e);  // the commit empties every group
    ASSERT_EQ(cache.ActiveCount(), 0u);

    std::vector<OdBufInfo*> second = storeBatch(2);
    checkBatch(2, second);
    for (uint32_t i = 0; i < kBatch; ++i) EXPECT_FALSE(cache.Holds(OdObjId(1, 1000 - i)));
    cache.Abort(0);  // an abort empties them as well
    ASSERT_EQ(cache.ActiveCount(), 0u);
    for (uint32_t i = 0; i < kBatch; ++i) EXPECT_FALSE(cache.Holds(OdObjId(2, 1000 - i)));

    std::vector<OdBufInfo*> third = storeBatch(3);
    checkBatch(3, third);
    for (OdBufInfo* e : third) cache.Release(e);
    EXPECT_EQ(cache.ActiveCount(), 0u);
}

TEST_F(CacheTest, SecondReaderWaitsForTheFiller) {
    OdObjId id(0, 900);
    uint16_t hit = 9;
    OdBufInfo* first = cache.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(hit, 0);  // this thread fills the image
    EXPECT_EQ(first->waitLock.Owner(), std::this_thread::get_id());

    auto second = std::async(std::launch::async, [&] {
        OdObjId same(0, 900);
        uint16_t h = 0;
        OdBufInfo* e = cache.Register(same, 2, 0, h, 0, 0, OdREG_READ);
        return std::make_pair(e, std::make_pair(h, e ? e->dataLength : 0u));
    });
    ASSERT_TRUE(first->waitLock.WaitForWaiters(1, 20000));  // the reader is blocked on the lock
    EXPECT_NE(second.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    ASSERT_TRUE(first->Grow(24));
    first->waitLock.Exit();  // filled
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto got = second.get();
    EXPECT_EQ(got.first, first);
    EXPECT_EQ(got.second.first, 1);  // a hit: it uses the filled image
    EXPECT_EQ(got.second.second, 24u);
    EXPECT_EQ(first->LinkCount(), 2);
    cache.Release(first);
    cache.Release(first);
    EXPECT_EQ(cache.ActiveCount(), 0u);
}

// The wait lock taken by several threads at once, by Begin and by TryOwn: one holder at a time,
// and every waiter is woken (a lost wake-up leaves a thread blocked and the test never ends).
TEST(WaitLock, OneHolderAtATimeAndEveryWaiterWakes) {
    OdBusyWaitCS lock;
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long counted = 0;  // changed only by the holder
    auto hold = [&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        ++counted;
        EXPECT_EQ(lock.Owner(), std::this_thread::get_id());
        inside.fetch_sub(1);
        lock.Exit();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 3 == 0 && lock.TryOwn() == std::thread::id()) {
                    hold();
                    continue;
                }
                lock.Begin();
                lock.Begin();  // taken again by its holder: passes at once
                hold();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counted, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(lock.Owner(), std::thread::id());
    EXPECT_EQ(lock.Waiters(), 0);
}

TEST_F(CacheTest, ReaderTakesOverWhenTheFillerGivesUp) {
    OdObjId id(0, 901);
    uint16_t hit = 0;
    OdBufInfo* first = cache.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
    ASSERT_EQ(hit, 0);
    auto second = std::async(std::launch::async, [&] {
        OdObjId same(0, 901);
        uint16_t h = 9;
        OdBufInfo* e = cache.Register(same, 2, 0, h, 0, 0, OdREG_READ);
        const bool owns = e && e->waitLock.Owner() == std::this_thread::get_id();
        if (e) cache.Release(e);
        return std::make_pair(h, owns);
    });
    ASSERT_TRUE(first->waitLock.WaitForWaiters(1, 20000));
    cache.Release(first);  // gives up without data: the waiter becomes the filler
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto got = second.get();
    EXPECT_EQ(got.first, 0);
    EXPECT_TRUE(got.second);
}

TEST(ShippedImages, AddGetAndClear) {
    OdBufferCollection cache(nullptr, 4);
    cache.Init(512, 0, 0);
    OdPCBufCollection list(2);
    OdPersClassBuffer empty(&cache, 1);
    EXPECT_EQ(list.Get_Del(empty), -2005);

    OdObjId id(0, 3);
    unsigned short hit = 0;
    OdPersClassBuffer buffer(&cache, 1, 1, id, 0, 4, hit);
    OdBufInfo* entry = buffer.GetEntry();
    ASSERT_EQ(list.Add(buffer), 0);
    EXPECT_EQ(entry->LinkCount(), 2);
    OdPersClassBuffer receiver(&cache, 1);
    ASSERT_EQ(list.Get(0, receiver), 0);
    EXPECT_EQ(receiver.GetEntry(), entry);
    EXPECT_EQ(entry->LinkCount(), 3);
    EXPECT_EQ(list.Get(1, receiver), -2005);
    list.Clear(&cache);
    EXPECT_EQ(entry->LinkCount(), 2);
    EXPECT_EQ(list.Count(), 0u);
}

// Images of many objects side by side: each object's versions see only its own images, whatever
// ids its neighbours have (high words included), and aborts and releases in any order leave
// nothing behind.
TEST_F(CacheTest, ManyObjectsKeepTheirOwnVersions) {
    std::vector<OdObjId> ids = {OdObjId(0, 1), OdObjId(1, 0), OdObjId(0, 0xFFFFFFFFu),
                                OdObjId(2, 5), OdObjId(0xFFFF, 3)};
    for (uint32_t low = 100; low < 1100; ++low) ids.push_back(OdObjId(0, low));
    std::vector<OdBufInfo*> shared;
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        uint16_t hit = 9;
        OdBufInfo* e = cache.Register(ids[i], 1, 0, hit, 0, 0, OdREG_READ);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(hit, 0);
        e->Grow(static_cast<uint32_t>(8 + i % 7));
        e->objectEntry = e;
        e->waitLock.Exit();
        shared.push_back(e);
    }
    std::vector<OdBufInfo*> privates;
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        uint16_t hit = 0;
        OdBufInfo* p = cache.Register(ids[i], 7, 1, hit, 0, 0, OdREG_WRITE_COPY);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hit, 1);
        EXPECT_EQ(p->dataLength, shared[i]->dataLength);  // copied from its own image
        EXPECT_EQ(p->objectEntry, shared[i]);
        privates.push_back(p);
        // Another transaction still reads the shared image.
        OdBufInfo* again = cache.Register(ids[i], 8, 1, hit, 0, 0, OdREG_READ);
        EXPECT_EQ(again, shared[i]);
        cache.Release(again);
    }
    EXPECT_EQ(cache.ActiveCount(), 2 * ids.size());
    // The entries are listed in object-id order: high word, then low word.
    auto key = [](const OdBufInfo* e) {
        return (static_cast<uint64_t>(e->objectId.GetHigh()) << 32) | e->objectId.GetLow();
    };
    for (uint32_t i = 1; i < cache.ActiveCount(); ++i)
        ASSERT_LE(key(cache.ActiveAt(i - 1)), key(cache.ActiveAt(i))) << i;
    EXPECT_EQ(cache.ActiveAt(cache.ActiveCount()), nullptr);

    // A new object between two stored ones takes nothing from its neighbours.
    uint16_t hit = 9;
    OdBufInfo* fresh = cache.Register(ids[5], 7, 1, hit, 0, 0, OdREG_WRITE_NEW);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh, privates[5]);  // its own private version at that level
    OdObjId between(0, 50);
    OdBufInfo* lone = cache.Register(between, 7, 1, hit, 0, 0, OdREG_WRITE_NEW);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->objectEntry, nullptr);
    EXPECT_EQ(lone->dataLength, 0u);
    cache.Release(fresh);

    cache.Abort(0);  // the private versions go
    EXPECT_EQ(cache.ActiveCount(), ids.size());
    for (size_t i = ids.size(); i-- > 0;) {
        cache.Register(ids[i], 1, 0, hit, 0, 0, OdREG_READ);
        EXPECT_EQ(hit, 1) << i;
        cache.Release(shared[i]);
        cache.Release(shared[i]);
    }
    EXPECT_EQ(cache.ActiveCount(), 0u);
}

// Objects read one after another, each image released before the next is registered (a walk):
// the group an object leaves behind serves the next object under its own id only, also after
// an abort emptied groups, and the entries stay in object-id order.
TEST_F(CacheTest, GroupsLeftByReleasedObjectsServeOthersUnderTheirOwnIds) {
    uint16_t hit = 9;
    for (uint32_t low = 1; low <= 20; ++low) {
        SCOPED_TRACE(low);
        OdObjId id(0, low);
        OdBufInfo* e = cache.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(hit, 0);  // nothing left of the object before
        EXPECT_EQ(e->objectId.GetLow(), low);
        EXPECT_EQ(cache.ActiveCount(), 1u);
        e->Grow(8);
        e->waitLock.Exit();
        cache.Release(e);
        EXPECT_EQ(cache.ActiveCount(), 0u);
        OdObjId previous(0, low - 1);
        OdBufInfo* gone = cache.Register(previous, 1, 0, hit, 0, 0, OdREG_READ);
        EXPECT_EQ(hit, 0);
        gone->waitLock.Exit();
        cache.Release(gone);
    }
    // Private versions of three objects, aborted: their groups go back, and the objects read
    // next find only their own images, listed by id.
    for (uint32_t low : {30u, 10u, 20u}) {
        OdObjId id(0, low);
        ASSERT_NE(cache.Register(id, 5, 1, hit, 0, 0, OdREG_WRITE_NEW), nullptr);
    }
    EXPECT_EQ(cache.ActiveCount(), 3u);
    cache.Abort(0);
    EXPECT_EQ(cache.ActiveCount(), 0u);
    std::vector<OdBufInfo*> read;
    for (uint32_t low : {7u, 3u, 9u, 5u}) {
        OdObjId id(1, low);
        OdBufInfo* e = cache.Register(id, 1, 0, hit, 0, 0, OdREG_READ);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(hit, 0);
        e->waitLock.Exit();
        read.push_back(e);
    }
    ASSERT_EQ(cache.ActiveCount(), 4u);
    const uint32_t order[] = {3, 5, 7, 9};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cache.ActiveAt(i)->objectId.GetHigh(), 1) << i;
        EXPECT_EQ(cache.ActiveAt(i)->objectId.GetLow(), order[i]) << i;
    }
    for (OdBufInfo* e : read) cache.Release(e);
    EXPECT_EQ(cache.ActiveCount(), 0u);
}

// The link-count word (bit 15 the hold flag) through every kind of step, against the rule: an
// increment keeps the flag, a decrement returns the count less one and clears the flag (a held
// count that stays above zero loses one more), a decrement of zero stays zero, a hold sets the
// flag and counts one.
TEST(CacheLinkCount, StepsKeepTheRuleOfTheWord) {
    enum Step { Inc, Dec, Hold };
    struct Case {
        uint16_t start;
        Step step;
        uint16_t returned;  // for Inc and Dec
        uint16_t after;
    };
    const Case cases[] = {
        {0, Inc, 1, 1},
        {5, Inc, 6, 6},
        {0x8000, Inc, 1, 0x8001},
        {0x8003, Inc, 4, 0x8004},
        {0x7FFE, Inc, 0x7FFF, 0x7FFF},
        {0, Dec, 0, 0},
        {0x8000, Dec, 0, 0},
        {1, Dec, 0, 0},
        {4, Dec, 3, 3},
        {0x8001, Dec, 0, 0},
        {0x8002, Dec, 1, 0},
        {0x8005, Dec, 4, 3},
        {0, Hold, 0, 0x8001},
        {2, Hold, 0, 0x8003},
        {0x8002, Hold, 0, 0x8003},
    };
    OdBufInfo entry(64, 0, 0);
    for (const Case& c : cases) {
        entry.linkCount = c.start;
        uint16_t returned = 0;
        if (c.step == Inc) returned = entry.IncrementLinkCount();
        if (c.step == Dec) returned = entry.DecrementLinkCount();
        if (c.step == Hold) entry.Hold();
        EXPECT_EQ(returned, c.returned) << c.start << " step " << c.step;
        EXPECT_EQ(entry.LinkCount(), c.after) << c.start << " step " << c.step;
    }
}

// Threads counting one shared entry up and down at once lose no step: the word ends where it
// began, and each thread's own increments and decrements come back balanced.
TEST(CacheLinkCount, ConcurrentStepsLoseNothing) {
    OdBufInfo entry(64, 0, 0);
    entry.linkCount = 1;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    std::atomic<int> ready{0};
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                entry.IncrementLinkCount();
                entry.IncrementLinkCount();
                if (entry.DecrementLinkCount() == 0) zeros.fetch_add(1);
                if (entry.DecrementLinkCount() == 0) zeros.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(entry.LinkCount(), 1);
    EXPECT_EQ(zeros.load(), 0);  // the first link never went
}
