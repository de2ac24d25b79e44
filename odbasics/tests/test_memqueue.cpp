/*
 * Checks a byte queue that returns bytes in the order they were put in. The constructor argument
 * picks one of two modes: with 0 a read moves an offset and leaves the buffer alone, with 1 the
 * unread rest is moved to the front. A read that cannot be met is refused with an error code. The
 * last test swaps the shared memory handler and puts the old one back.
 */
#include <odbasics/memqueue.h>
#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

int g_handlerCalls = 0;
int CountingHandler(unsigned long) {
    ++g_handlerCalls;
    return 0;
}

std::array<unsigned char, 10> TenBytes() {
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

}  // namespace

TEST(MemQueue, StartsEmptyWithSmallSegments) {
    MemQueue q;
    EXPECT_EQ(q.Size(), 0);
    EXPECT_EQ(q.SegmentSize(), 64);
    unsigned char b;
    EXPECT_EQ(q.Get(&b, 1), MEMQUEUE_ERR_EMPTY);
}

TEST(MemQueue, NonCompactingAdvancesReadOffset) {
    MemQueue q(0);
    auto data = TenBytes();
    ASSERT_EQ(q.Put(data.data(), 10), 0);

    unsigned char out[10] = {};
    EXPECT_EQ(q.Get(out, 4), 0);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(q.ReadOffset(), 4);
    EXPECT_EQ(q.Get(out, 7), MEMQUEUE_ERR_SHORT);  // nothing is taken
    EXPECT_EQ(q.ReadOffset(), 4);
    // The refused read of 7 took nothing, so the 6 bytes 4 to 9 are still there.
    EXPECT_EQ(q.Get(out, 6), 0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(q.Get(out, 1), MEMQUEUE_ERR_EMPTY);
    EXPECT_EQ(q.Size(), 10);  // the buffer is not shrunk

    // The owner may read the queue again, or empty it.
    q.SetReadOffset(0);
    EXPECT_EQ(q.Get(out, 2), 0);
    EXPECT_EQ(out[1], 1);
    ASSERT_EQ(q.SizeSet(0), 0);
    EXPECT_EQ(q.Get(out, 1), MEMQUEUE_ERR_EMPTY);
}

TEST(MemQueue, CompactingMovesRestToFront) {
    MemQueue q(1);
    auto data = TenBytes();
    ASSERT_EQ(q.Put(data.data(), 10), 0);

    unsigned char out[10] = {};
    EXPECT_EQ(q.Get(out, 4), 0);
    EXPECT_EQ(q.ReadOffset(), 0);
    EXPECT_EQ(q.Size(), 6);
    EXPECT_EQ(q.GetSegment(0)[0], 4);

    ASSERT_EQ(q.Put(data.data(), 3), 0);  // appended behind the rest
    // The 6 older bytes land in out[0] to out[5], the 3 new ones in out[6] to out[8].
    EXPECT_EQ(q.Get(out, 9), 0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[8], 2);
    EXPECT_EQ(q.Size(), 0);
    EXPECT_EQ(q.Get(out, 1), MEMQUEUE_ERR_EMPTY);
}

TEST(MemQueue, PutThatCannotGrowReportsNoMemory) {
    g_handlerCalls = 0;
    OdMemoryHandler previous = mmOdSetHandler(&CountingHandler);
    MemQueue q;
    auto data = TenBytes();
    ASSERT_EQ(q.Put(data.data(), 10), 0);
    // Beyond 65,535 segments of 32 KB the file cannot grow; the source is never read.
    EXPECT_EQ(q.Put(data.data(), 0x7FFFF000u), MEMQUEUE_ERR_NOMEM);
    // The failed Put calls the handler once and leaves the 10 queued bytes.
    EXPECT_EQ(g_handlerCalls, 1);
    EXPECT_EQ(q.Size(), 10);
    mmOdSetHandler(previous);
}
