// The kept buffers of large jobs: which buffer serves which size, the bound, and a large job
// received into the buffer of one sent before arrives byte-exact.
#include "nettest.h"

#include <odnet/jobbuffers.h>

using namespace nettest;

namespace {

MemFile* BufferOf(size_t size, unsigned char fill)
{
    auto* buffer = new MemFile(0, 64);
    buffer->SizeSet(static_cast<int32_t>(size));
    std::memset(buffer->GetSegment(0), fill, size);
    return buffer;
}

// Counts this test as a pipe while it lives, so that buffers are kept, and leaves nothing kept.
struct KeptScope {
    KeptScope() { JobBuffers::PipeBegan(); }
    ~KeptScope() { JobBuffers::PipeEnded(); }
};

class JobBufferTest : public NetTest {};

}  // namespace

TEST(JobBuffers, AKeptBufferServesSizesFromHalfItsSizeUpToItsSize)
{
    constexpr size_t MB = 1u << 20;
    struct Case {
        size_t kept;
        size_t asked;
        bool reused;
    };
    const Case cases[] = {
        {MB, MB, true},
        {MB, MB / 2, true},
        {MB, MB / 2 - 1, false},    // a block four times too large would move
        {MB, MB + 1, false},        // too short
        {100 * 1024, 100 * 1024, false},  // small buffers are not kept
        {JobBuffers::SmallestKept, JobBuffers::SmallestKept, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " for " + std::to_string(c.asked));
        KeptScope scope;
        JobBuffers::Give(BufferOf(c.kept, 0xAA));
        bool reused = !c.reused;
        std::unique_ptr<MemFile> taken(JobBuffers::Take(static_cast<uint32_t>(c.asked), &reused));
        ASSERT_TRUE(taken);
        EXPECT_EQ(reused, c.reused);
        EXPECT_EQ(static_cast<size_t>(taken->Size()), c.asked);
        EXPECT_EQ(taken->Position(), 0);
        // The whole size is usable where the bytes lie.
        std::memset(taken->GetSegment(0), 0x55, c.asked);
    }
    EXPECT_EQ(JobBuffers::KeptBytes(), 0u);
}

TEST(JobBuffers, WhatIsKeptStaysWithinItsBoundAndGoesWithTheLastPipe)
{
    constexpr size_t Large = 10u << 20;
    {
        KeptScope scope;
        for (int i = 0; i < 10; ++i)
            JobBuffers::Give(BufferOf(Large, 1));
        EXPECT_LE(JobBuffers::KeptBytes(), JobBuffers::KeptBytesLimit);
        EXPECT_EQ(JobBuffers::KeptBytes(), JobBuffers::KeptBytesLimit / Large * Large);
        JobBuffers::Clear();
        for (int i = 0; i < JobBuffers::KeptCountLimit + 4; ++i)
            JobBuffers::Give(BufferOf(JobBuffers::SmallestKept, 2));
        EXPECT_EQ(JobBuffers::KeptCount(), JobBuffers::KeptCountLimit);
        // A second pipe ending leaves the first one's buffers.
        JobBuffers::PipeBegan();
        JobBuffers::PipeEnded();
        EXPECT_EQ(JobBuffers::KeptCount(), JobBuffers::KeptCountLimit);
    }
    EXPECT_EQ(JobBuffers::KeptBytes(), 0u);
    // Without any pipe nothing is kept.
    JobBuffers::Give(BufferOf(Large, 3));
    EXPECT_EQ(JobBuffers::KeptBytes(), 0u);
}

TEST_F(JobBufferTest, ALargeJobReceivedIntoAKeptBufferArrivesWithExactlyItsOwnBytes)
{
    for (bool variable : {false, true}) {
        SCOPED_TRACE(variable ? "variable" : "fixed");
        PipePair pair;
        ASSERT_TRUE(pair.Open(variable));
        // A buffer of a larger job written before, full of its bytes ...
        MemFile* kept = BufferOf(1000000, 0xEE);
        JobBuffers::Give(kept);
        ASSERT_EQ(JobBuffers::KeptCount(), 1);
        // ... takes the next large job that arrives: exactly that job's size and bytes.
        const auto bytes = Pattern(700000, 5);
        const uint32_t id = pair.client->NextID();
        OwnedJob sent(bytes);  // its buffer stays the sender's, not kept
        sent.job.id = id;
        ASSERT_EQ(pair.client->Send(&sent.job, 1), 0);
        OwnedJob received;
        received.job.id = id;
        ASSERT_EQ(pair.server->Receive(&received.job, 1), 0);
        EXPECT_EQ(received.job.Data(), kept);
        ASSERT_EQ(received.job.Size(), bytes.size());
        EXPECT_TRUE(received.Bytes() == bytes);
        pair.Close();
        EXPECT_EQ(JobBuffers::KeptBytes(), 0u);
    }
}
